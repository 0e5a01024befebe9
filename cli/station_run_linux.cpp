// The station on Linux: slots named by a device path found by their node (pseudo-terminals
// are in no port map), one child per unit in a process group of its own and watched with
// poll(), the stop signals counted, and the retry key read from a terminal in raw mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "cli/console.h"
#include "cli/several_ports_linux.h"
#include "cli/station_run.h"
#include "cli/station_run_system.h"
#include "cli/stop_signals_posix.h"
#include "link/serial_port.h"

namespace vek::cli {

namespace {

std::atomic<int> g_stops{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
extern "C" void OnStationStop(int) { g_stops.fetch_add(1); }

// The terminal in raw input for the retry key, given back as it was on every way out.
class RawInput {
 public:
  RawInput() {
    if (!IsTerminal(stdin) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawInput() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

class LinuxStation final : public StationSystem {
 public:
  LinuxStation() : program_(OwnProgramPath()) {
    CatchStopSignals(OnStationStop);
    struct sigaction childDefault {};
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    sigaction(SIGCHLD, &childDefault, nullptr);
  }

  bool KeysActive() const override { return keys_.active(); }
  int Stops() const override { return g_stops.load(); }
  long ProcessId() const override { return static_cast<long>(getpid()); }

  std::optional<std::string> FindDevice(const std::string& name, const std::vector<ListedPort>&) const override {
    struct stat node {};
    const std::string device = PortDevicePath(name);
    if (stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;
    return device;
  }

  bool StartChild(int slot, const std::vector<std::string>& arguments, const InheritedBytes* bytes, bool withErrors,
                  std::string& why) override {
    Child child;
    const int inherit = bytes != nullptr ? static_cast<int>(bytes->handle) : -1;
    bool started = false;
    {
      const StopSignalsBlocked blocked;
      started = Spawn(child, program_, arguments, inherit, withErrors, why, true);
    }
    if (started) children_.emplace(slot, child);
    return started;
  }

  void CancelChildren() override {
    // Each child cancels its own run and closes its port.
    for (auto& [slot, child] : children_) kill(child.pid, SIGTERM);
  }

  Happened Wait(std::chrono::milliseconds timeout) override {
    Happened happened;
    std::vector<pollfd> fds;
    std::vector<int> owners;
    for (auto& [slot, child] : children_) {
      fds.push_back({child.fd, POLLIN, 0});
      owners.push_back(slot);
    }
    if (keys_.active()) {
      fds.push_back({STDIN_FILENO, POLLIN, 0});
      owners.push_back(-1);
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return happened;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (owners[i] < 0) {
        for (ssize_t k = 0; k < n; ++k)
          if (buf[k] == 'r' || buf[k] == 'R') ++happened.retries;
        continue;
      }
      if (n > 0) {
        happened.output.emplace_back(owners[i], std::string(buf, static_cast<size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        const auto child = children_.find(owners[i]);
        close(child->second.fd);
        PortRun run;
        Reap(child->second.pid, run);
        children_.erase(child);
        happened.ended.emplace_back(owners[i], run);
      }
    }
    return happened;
  }

 private:
  std::string program_;
  RawInput keys_;
  std::map<int, Child> children_;
};

}  // namespace

int RunStation(const StationRunSettings& settings, std::FILE* out) {
  LinuxStation system;
  return RunStationOn(settings, out, system);
}

}  // namespace vek::cli
