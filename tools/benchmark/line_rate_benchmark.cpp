// How close a full update comes to the limit of the serial line.
//
// For each line rate it starts vek720-sim paced as a real line of that rate, updates it with
// vek720-update, and compares the measured time with the line-rate bound: every byte that
// crossed the line in either direction (counted from the simulator's trace) at 10 bits a byte,
// plus the pauses the protocol prescribes (two wake pauses of 100 ms, 1 ms after the
// enter-bootloader command, 500 ms before the exit request, 2000 ms after it). It also prints
// the updater's CPU time and peak memory, and the time of several loggers updated at once
// (8, and 16 with the updater's CPU time per logger), and 16 through a station (vek720-update
// --station, its slots' loggers plugged in after it started), with the time from a logger's
// port appearing to the first frame the station's unit sent it. Beside the 115200 row it prints the
// round trip of the pseudo-terminal itself, measured in the same run: the floor under what
// each message may cost above the line's bound; and what one exchange with the simulator
// costs above its line time, the floor with the simulator's pacing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process/build_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The pauses of one successful run from a logger in its application, in seconds.
constexpr double kProtocolPauses = 0.100 + 0.100 + 0.001 + 0.500 + 2.000;
constexpr double kBitsPerByte = 10.0;
// Exchanges averaged for the pty's own round trip (about 0.2 s) and for the simulator's (3 s).
constexpr int kPtyRounds = 2000;

pid_t Spawn(const std::vector<std::string>& args, const std::string& stdoutPath) {
  std::fflush(stdout);  // or the child would write our buffered lines again
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(stdoutPath.c_str(), "w", stdout);
    if (out == nullptr) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool WaitForPath(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(fs::symlink_status(path))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

struct LineTraffic {
  long bytes = 0;     // that crossed the line in either direction
  long messages = 0;  // the host's frames and record lines that the logger took
};

// From the simulator's trace ("rx frame 81 00 ..", "tx record :..").
LineTraffic Traffic(const std::string& tracePath) {
  std::ifstream trace(tracePath);
  LineTraffic traffic;
  std::string line;
  while (std::getline(trace, line)) {
    for (const char* prefix : {"rx frame ", "tx frame "})
      if (line.rfind(prefix, 0) == 0) traffic.bytes += static_cast<long>((line.size() - 9 + 1) / 3);
    for (const char* prefix : {"rx record ", "tx record "})
      if (line.rfind(prefix, 0) == 0) traffic.bytes += static_cast<long>(line.size() - 10);
    for (const char* prefix : {"rx frame ", "rx record "})
      if (line.rfind(prefix, 0) == 0) ++traffic.messages;
  }
  return traffic;
}

struct Measured {
  double seconds = 0;
  double firstFrameSeconds = -1;  // station: from the first logger's port appearing to its first frame
  double bound = 0;
  double cpuSeconds = 0;  // per logger
  long peakKiB = 0;
  long messages = 0;  // the host's messages to the first logger
  double simCpuSeconds = 0;  // per simulator, the whole time it served
  bool ok = false;
};

// True once the trace file holds a frame the host sent.
bool FrameReceived(const fs::path& trace) {
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("rx frame ", 0) == 0) return true;
  return false;
}

enum class Through { Ports, Station };

// Updates `loggers` simulated loggers at `baud` at once; the bound is that of one logger.
// Through the station, the station starts first and the loggers' ports appear after it, as
// loggers plugged into its slots; the time then runs from the first port's appearance.
Measured Update(int baud, int loggers, const fs::path& dir, Through through = Through::Ports) {
  std::vector<pid_t> sims;
  std::vector<std::string> ports;
  for (int i = 0; i < loggers; ++i) ports.push_back((dir / ("tty" + std::to_string(i))).string());
  for (const auto& p : ports) fs::remove(p);
  const auto trace = [&dir](int i) { return dir / ("trace" + std::to_string(i)); };
  const auto startSims = [&] {
    for (int i = 0; i < loggers; ++i) {
      fs::remove(trace(i));
      sims.push_back(Spawn({vek::build_paths::kSim, "--link", ports[static_cast<size_t>(i)], "--baud",
                            std::to_string(baud), "--trace", trace(i).string()},
                           (dir / "sim.out").string()));
    }
  };
  Measured m;
  std::vector<std::string> args{vek::build_paths::kUpdate, "--yes"};
  if (through == Through::Station) {
    args.insert(args.end(), {"--station", "--expect", std::to_string(loggers)});
    for (const auto& p : ports) args.insert(args.end(), {"--slot", p});
  } else {
    startSims();
    for (const auto& p : ports)
      if (!WaitForPath(p)) return m;
    for (const auto& p : ports) args.insert(args.end(), {"--port", p});
  }
  auto start = Clock::now();
  const pid_t updater = Spawn(args, (dir / "update.out").string());
  if (through == Through::Station) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the station is up and looking
    startSims();
    if (!WaitForPath(ports[0])) return m;
    start = Clock::now();
    while (!FrameReceived(trace(0)) && Clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.firstFrameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  int status = 0;
  // The updater's own figures (with the per-port processes it waited for): the children's
  // total of getrusage() would also hold the simulators of earlier runs, and its peak would
  // be theirs whenever they grew larger than the updater.
  rusage usage{};
  wait4(updater, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  m.cpuSeconds = (secs(usage.ru_utime) + secs(usage.ru_stime)) / loggers;
  m.peakKiB = usage.ru_maxrss;
  double simCpu = 0;
  for (pid_t s : sims) {
    kill(s, SIGTERM);
    rusage simUsage{};
    wait4(s, nullptr, 0, &simUsage);
    simCpu += secs(simUsage.ru_utime) + secs(simUsage.ru_stime);
  }
  m.simCpuSeconds = simCpu / loggers;
  const LineTraffic traffic = Traffic((dir / "trace0").string());
  m.bound = static_cast<double>(traffic.bytes) * kBitsPerByte / baud + kProtocolPauses;
  m.messages = traffic.messages;
  return m;
}

constexpr unsigned char kIdentify[8] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};

// Writes the identify frame and reads 8 bytes back, `rounds` times after a warm-up; the mean
// time of one, in seconds, or -1 when a write failed or nothing came back within a second.
double MeanExchange(int fd, int rounds) {
  const auto exchange = [fd] {
    if (write(fd, kIdentify, sizeof kIdentify) != static_cast<ssize_t>(sizeof kIdentify)) return false;
    unsigned char back[sizeof kIdentify];
    for (std::size_t got = 0; got < sizeof kIdentify;) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 1000) != 1) return false;
      const ssize_t r = read(fd, back + got, sizeof kIdentify - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  constexpr int kWarmUp = 100;
  bool ok = true;
  for (int i = 0; ok && i < kWarmUp; ++i) ok = exchange();
  const auto start = Clock::now();
  for (int i = 0; ok && i < rounds; ++i) ok = exchange();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds / rounds : -1;
}

// The mean time for one command frame written into a pseudo-terminal to come back from a
// process that echoes it on the other end, in seconds: what a message costs on a pty with
// no line pacing at all. Negative when the pty could not be made.
double PtyRoundTrip(int rounds) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return -1;
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return -1;
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::fflush(stdout);
  const pid_t echo = fork();
  if (echo == 0) {
    close(master);  // or the master's close at the end would not end this read
    char buffer[64];
    for (;;) {
      const ssize_t got = read(slave, buffer, sizeof buffer);
      if (got <= 0 || write(slave, buffer, static_cast<size_t>(got)) != got) _exit(0);
    }
  }
  close(slave);
  const double seconds = echo > 0 ? MeanExchange(master, rounds) : -1;
  close(master);  // the echo's read fails and it ends
  if (echo > 0) waitpid(echo, nullptr, 0);
  return seconds;
}

// The mean time for an identify exchange with a simulator paced at `baud`, less the line
// time of its 8 bytes out and 8 back, in seconds: what the simulator's pacing adds to each
// message, the pty's round trip included. Negative when it could not be measured.
double SimExchangeAboveLine(int baud, int rounds, const fs::path& dir) {
  const std::string port = (dir / "ttyexchange").string();
  const pid_t sim = Spawn({vek::build_paths::kSim, "--link", port, "--baud", std::to_string(baud)},
                          (dir / "sim.out").string());
  double seconds = -1;
  const int fd = WaitForPath(port) ? open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    seconds = MeanExchange(fd, rounds);
    close(fd);
  }
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  return seconds < 0 ? -1 : seconds - 2 * sizeof kIdentify * kBitsPerByte / baud;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> rates{9600, 115200};
  const std::vector<int> loggersAtOnce{8, 16};
  if (argc > 1 && std::string(argv[1]) == "--quick") rates = {115200};
  const fs::path dir = fs::temp_directory_path() / ("vek-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  bool allOk = true;
  std::printf("%-10s %10s %10s %7s %9s %10s\n", "baud", "measured", "bound", "ratio", "cpu", "peak RSS");
  double oneAt115200 = 0;
  for (int baud : rates) {
    const Measured m = Update(baud, 1, dir);
    allOk = allOk && m.ok;
    if (baud == 115200) oneAt115200 = m.seconds;
    std::printf("%-10d %9.2fs %9.2fs %7.3f %8.3fs %7ld KiB%s\n", baud, m.seconds, m.bound, m.seconds / m.bound,
                m.cpuSeconds, m.peakKiB, m.ok ? "" : "  (update FAILED)");
    if (baud == 115200 && m.messages > 0) {
      const double above = (m.seconds - m.bound) / static_cast<double>(m.messages);
      const double roundTrip = PtyRoundTrip(kPtyRounds);
      const double simExchange = SimExchangeAboveLine(baud, kPtyRounds, dir);
      std::printf("  above the bound: %.0f us per message (%ld messages); the simulator's CPU: %.3fs\n", above * 1e6,
                  m.messages, m.simCpuSeconds);
      const auto micros = [](double seconds) {
        return seconds < 0 ? std::string("not measured") : std::to_string(std::lround(seconds * 1e6)) + " us";
      };
      std::printf("  pty round trip of a frame (an echo on the other end): %s\n", micros(roundTrip).c_str());
      std::printf("  the simulator's identify exchange above its line time: %s\n", micros(simExchange).c_str());
      allOk = allOk && roundTrip >= 0 && simExchange >= 0;
    }
    std::fflush(stdout);
  }
  if (oneAt115200 > 0) {
    // The station against a station of one: both wait the same settle time for a new port.
    const Measured single = Update(115200, 1, dir, Through::Station);
    const Measured sixteen = Update(115200, 16, dir, Through::Station);
    allOk = allOk && single.ok && sixteen.ok;
    std::printf("16 loggers through a station at 115200 baud: %.2fs, %.3f x a station of one (%.2fs), %.3f x one "
                "logger through --port; its CPU with its units' %.3fs per logger (%.2f %% of a core); port appearing "
                "to first frame %.2fs%s\n",
                sixteen.seconds, sixteen.seconds / single.seconds, single.seconds, sixteen.seconds / oneAt115200,
                sixteen.cpuSeconds, 100.0 * sixteen.cpuSeconds / sixteen.seconds, sixteen.firstFrameSeconds,
                single.ok && sixteen.ok ? "" : "  (an update FAILED)");
    std::fflush(stdout);
    for (int loggers : loggersAtOnce) {
      const Measured many = Update(115200, loggers, dir);
      allOk = allOk && many.ok;
      std::printf("%d loggers at once at 115200 baud: %.2fs, %.3f x one logger; updater's CPU %.3fs per logger "
                  "(%.2f %% of a core), each simulator's %.3fs%s\n",
                  loggers, many.seconds, many.seconds / oneAt115200, many.cpuSeconds,
                  100.0 * many.cpuSeconds / many.seconds, many.simCpuSeconds, many.ok ? "" : "  (an update FAILED)");
      std::fflush(stdout);
    }
  }
  fs::remove_all(dir);
  return allOk ? 0 : 1;
}
