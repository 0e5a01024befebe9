// How close a full update comes to the limit of the serial line.
//
// For each line rate it starts vek720-sim paced as a real line of that rate, updates it with
// vek720-update, and compares the measured time with the line-rate bound: every byte that
// crossed the line in either direction (counted from the simulator's trace) at 10 bits a byte,
// plus the pauses the protocol prescribes (two wake pauses of 100 ms, 1 ms after the
// enter-bootloader command, 500 ms before the exit request, 2000 ms after it). It also prints
// the updater's CPU time and peak memory, and the time of several loggers updated at once.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Bytes that crossed the line, from the simulator's trace ("rx frame 81 00 ..", "tx record :..").
long LineBytes(const std::string& tracePath) {
  std::ifstream trace(tracePath);
  long bytes = 0;
  std::string line;
  while (std::getline(trace, line)) {
    for (const char* prefix : {"rx frame ", "tx frame "})
      if (line.rfind(prefix, 0) == 0) bytes += static_cast<long>((line.size() - 9 + 1) / 3);
    for (const char* prefix : {"rx record ", "tx record "})
      if (line.rfind(prefix, 0) == 0) bytes += static_cast<long>(line.size() - 10);
  }
  return bytes;
}

struct Measured {
  double seconds = 0;
  double bound = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

// Updates `loggers` simulated loggers at `baud` at once; the bound is that of one logger.
Measured Update(int baud, int loggers, const fs::path& dir) {
  std::vector<pid_t> sims;
  std::vector<std::string> ports;
  for (int i = 0; i < loggers; ++i) {
    const std::string port = (dir / ("tty" + std::to_string(i))).string();
    sims.push_back(Spawn({vek::build_paths::kSim, "--link", port, "--baud", std::to_string(baud), "--trace",
                          (dir / ("trace" + std::to_string(i))).string()},
                         (dir / "sim.out").string()));
    ports.push_back(port);
  }
  Measured m;
  for (const auto& p : ports)
    if (!WaitForPath(p)) return m;
  std::vector<std::string> args{vek::build_paths::kUpdate, "--yes"};
  for (const auto& p : ports) args.insert(args.end(), {"--port", p});
  const auto start = Clock::now();
  const pid_t updater = Spawn(args, (dir / "update.out").string());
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
  for (pid_t s : sims) {
    kill(s, SIGTERM);
    waitpid(s, nullptr, 0);
  }
  m.bound = static_cast<double>(LineBytes((dir / "trace0").string())) * kBitsPerByte / baud + kProtocolPauses;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> rates{9600, 115200};
  int loggersAtOnce = 8;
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
    std::fflush(stdout);
  }
  if (oneAt115200 > 0) {
    const Measured many = Update(115200, loggersAtOnce, dir);
    allOk = allOk && many.ok;
    std::printf("%d loggers at once at 115200 baud: %.2fs, %.3f x one logger%s\n", loggersAtOnce, many.seconds,
                many.seconds / oneAt115200, many.ok ? "" : "  (an update FAILED)");
  }
  fs::remove_all(dir);
  return allOk ? 0 : 1;
}
