// vek720-sim --device: serving on a serial device that already exists instead of a
// pseudo-terminal of its own. The device here is the slave of a pty that the test makes and
// leaves as a fresh tty is (cooked, echoing), so that only the simulator's own settings can
// make the bytes pass unchanged; the test plays the host on the master.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/build_paths.h"
#include "process/child.h"
#include "process/files.h"
#include "sim_test_util.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds that only end a hung test: the simulator starts and answers in milliseconds.
constexpr auto kStartTimeout = 10s;
constexpr auto kStopGrace = 5s;

class SimOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = process::MakeTempDir(std::filesystem::temp_directory_path().string(), "vek-simdev-");
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
    // Named through a link of the test's own, as udev names an adapter: a test that pulls the
    // adapter takes the name away with it. The pty's own number, once freed, is soon another
    // test's pty, which a simulator looking for its device again would open and drain.
    device_ = dir_ + "/ttyUSB0";
    std::filesystem::create_symlink(name, device_);
    // Left as a fresh tty is: cooked and echoing. (Termios calls on the master would set the
    // slave's, so there are none.)
    termios fresh{};
    ASSERT_EQ(::tcgetattr(master_, &fresh), 0);
    ASSERT_NE(fresh.c_lflag & ICANON, 0u);
  }

  void TearDown() override {
    if (sim_) sim_->stop(kStopGrace);
    if (master_ >= 0) ::close(master_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args{vek::build_paths::kSim, "--trace", dir_ + "/trace.txt", "--flash-dump", dir_ + "/flash.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  void Start(std::vector<std::string> extra) {
    sim_ = std::make_unique<process::Child>(Args(std::move(extra)), dir_ + "/stdout.txt", dir_ + "/stderr.txt");
  }

  // True once the simulator said it serves on the device.
  bool WaitServing() {
    const std::string ready = "vek720-sim: serving on " + device_ + " (serial device)\n";
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline && sim_->running()) {
      if (process::ReadFile(dir_ + "/stdout.txt").find(ready) != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::string Output() const {
    return process::ReadFile(dir_ + "/stdout.txt") + process::ReadFile(dir_ + "/stderr.txt");
  }

  bool Send(const std::string& text) const {
    return ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  std::string Receive(std::size_t n) const {
    std::string got;
    const auto deadline = Clock::now() + testing::kAnswerTimeout;
    while (got.size() < n && Clock::now() < deadline) {
      pollfd watch{master_, POLLIN, 0};
      if (::poll(&watch, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t r = ::read(master_, buffer, std::min(sizeof buffer, n - got.size()));
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

  // The simulator's pid, found by the folder named on its command line (the child helper
  // keeps its own to itself).
  pid_t SimPid() const {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return -1;
    while (const dirent* entry = ::readdir(proc.get())) {
      const std::string name = entry->d_name;
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in("/proc/" + name + "/cmdline");
      const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmdline.find(dir_ + "/trace.txt") != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
  }

  bool TraceHas(const std::string& line, std::chrono::milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    do {
      std::istringstream trace(process::ReadFile(dir_ + "/trace.txt"));
      for (std::string got; std::getline(trace, got);)
        if (got == line) return true;
      std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return false;
  }

  std::string dir_;
  std::string device_;
  int master_ = -1;
  std::unique_ptr<process::Child> sim_;
};

TEST_F(SimOnDevice, AnswersThroughTheDeviceMadeRaw) {
  Start({"--device", device_});
  ASSERT_TRUE(WaitServing()) << Output();
  // Cooked, the device would hold the frame back for a newline and echo it to the host.
  ASSERT_TRUE(Send(testing::Text(testing::kIdentify)));
  EXPECT_EQ(Receive(8), testing::kIdentifyAnswer);
  EXPECT_EQ(sim_->stop(kStopGrace).shellStatus(), 0) << Output();
}

TEST_F(SimOnDevice, WritesTheFlashOnSigusr1AndServesOn) {
  Start({"--device", device_, "--mode", "bootloader", "--bootloader", "BL2", "--platform", "0x0F", "--update-class",
         "26133"});
  ASSERT_TRUE(WaitServing()) << Output();
  ASSERT_TRUE(Send(":0100000531C9"));
  ASSERT_EQ(Receive(13), ":0100000000FF");
  const std::string first = testing::DataLine(0x0200, 0x10);
  ASSERT_TRUE(Send(first));
  ASSERT_EQ(Receive(first.size()), first);

  const pid_t pid = SimPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  ASSERT_TRUE(TraceHas("flash dump", testing::kAnswerTimeout)) << Output();
  const std::string dump = process::ReadFile(dir_ + "/flash.txt");
  EXPECT_NE(dump.find("008000 101112"), std::string::npos) << dump;

  const std::string second = testing::DataLine(0x0201, 0x20);
  ASSERT_TRUE(Send(second));
  EXPECT_EQ(Receive(second.size()), second) << "stopped serving after the dump";
  EXPECT_TRUE(sim_->running());
}

TEST_F(SimOnDevice, RefusesWhatItCannotServeOn) {
  // Held the way a second simulator would hold it.
  const int holder = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  const struct {
    std::vector<std::string> args;
    bool usage;  // refused by the command line (not 1, the code of a device that fails)
    std::string says;
  } cases[] = {
      {{"--device", "/dev/null"}, false, "/dev/null: not a terminal"},
      {{"--device", dir_ + "/no-such-tty"}, false, dir_ + "/no-such-tty: cannot open"},
      {{"--device", device_}, false, device_ + ": already in use"},
      {{"--device", ""}, true, "--device"},
      {{"--device", "/dev/" + std::string(5000, 'x')}, true, "--device"},
      {{"--device", device_, "--link", dir_ + "/ttyVEK"}, true, "--link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1].substr(0, 40) : c.args[0]);
    process::Child sim(Args(c.args), dir_ + "/stdout.txt", dir_ + "/stderr.txt");
    const process::ChildEnd end = sim.wait(kStartTimeout, kStopGrace);
    EXPECT_FALSE(end.timedOut) << "served on what it should refuse";
    EXPECT_NE(end.exitStatus, 0);
    if (!c.usage) {
      EXPECT_EQ(end.exitStatus, 1);
    } else {
      EXPECT_EQ(process::ReadFile(dir_ + "/stderr.txt").rfind("vek720-sim: ", 0), 0u) << Output();
    }
    EXPECT_NE(process::ReadFile(dir_ + "/stderr.txt").find(c.says), std::string::npos) << Output();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/ttyVEK")) << "made a pty all the same";
  }
  ::close(holder);
}

// Seconds of CPU the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;  // state .. cmajflt
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(SimOnDevice, WaitsForADeviceThatWentWithoutSpinningAndStillStops) {
  Start({"--device", device_});
  ASSERT_TRUE(WaitServing()) << Output();
  const pid_t pid = SimPid();
  ASSERT_GT(pid, 0);

  std::filesystem::remove(device_);
  ::close(master_);  // the slave hangs up, as a tty does when its USB adapter is pulled
  master_ = -1;
  ASSERT_TRUE(TraceHas("device gone", testing::kAnswerTimeout)) << Output();
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(1s);
  // A loop woken by the hang-up for ever would take the whole second.
  EXPECT_LT(CpuSeconds(pid) - before, 0.5);

  EXPECT_EQ(sim_->stop(kStopGrace).shellStatus(), 0) << Output();
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/flash.txt"));
}

}  // namespace
}  // namespace vek::sim
