// Children on Linux: fork and exec of this program's own file, one pipe per child for
// its standard output, all of them watched with one poll(); stop signals are passed on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/several_ports_children.h"
#include "cli/several_ports_linux.h"
#include "cli/standard_descriptors_posix.h"
#include "cli/stop_signals_posix.h"

namespace vek::cli {

namespace {

// How long one poll() waits before the stop flag is looked at again.
constexpr int kPollMs = 200;
// The program's own file, always there while it runs (even when its file was replaced).
constexpr const char* kSelfLink = "/proc/self/exe";

// The stop signal the user sent, 0 until then. Set only by the handler, never cleared.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
extern "C" void OnStop(int sig) { g_stopSignal.store(sig); }

}  // namespace

bool Spawn(Child& c, const std::string& program, const std::vector<std::string>& childArgs, int inherit,
           bool withErrors, std::string& why, bool ownGroup) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  for (int& fd : pipeFds) fd = KeepOffStandardDescriptors(fd);
  if (pipeFds[0] < 0 || pipeFds[1] < 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    for (const int fd : pipeFds)
      if (fd >= 0) close(fd);
    return false;
  }
  std::vector<std::string> args{program};
  args.insert(args.end(), childArgs.begin(), childArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    if (ownGroup) {
      setpgid(0, 0);
      const int none = open("/dev/null", O_RDONLY);
      if (none >= 0) dup2(none, STDIN_FILENO);
    }
    dup2(pipeFds[1], STDOUT_FILENO);
    if (withErrors) dup2(pipeFds[1], STDERR_FILENO);
    if (inherit >= 0) fcntl(inherit, F_SETFD, 0);
    execv(argv[0], argv.data());
    _exit(kExitFailure);
  }
  close(pipeFds[1]);
  c.pid = pid;
  c.fd = pipeFds[0];
  return true;
}

void Reap(pid_t pid, PortRun& run) {
  int status = 0;
  pid_t got = -1;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) {
    run.end = std::string("its end is unknown (waitpid: ") + std::strerror(errno) + ")";
    return;
  }
  DescribeWaitStatus(status, run);
}

std::string OwnProgramPath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = readlink(kSelfLink, path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return kSelfLink;
  path.resize(static_cast<size_t>(n));
  // Only when the name still leads to this very file: after an upgrade replaced it, or with
  // it deleted (the link then reads "... (deleted)"), the children run what this process runs.
  struct stat named {}, running {};
  if (stat(path.c_str(), &named) != 0 || stat(kSelfLink, &running) != 0 || named.st_dev != running.st_dev ||
      named.st_ino != running.st_ino)
    return kSelfLink;
  return path;
}

void DescribeWaitStatus(int status, PortRun& run) {
  if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
    run.end = "exit status " + std::to_string(run.exitCode);
    return;
  }
  run.exitCode = kExitFailure;
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    run.end = "killed by signal " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : std::string());
    return;
  }
  run.end = "its end is unknown (wait status " + std::to_string(status) + ")";
}

std::vector<PortRun> RunChildren(const std::vector<std::string>& ports, const std::vector<std::string>& passOn,
                                 const InheritedBytes* handedOver, const ChildOutput& output) {
  CatchStopSignals(OnStop);
  // Inherited "ignore SIGCHLD" (some supervisors and wrappers leave it) makes the kernel reap
  // the children itself: waitpid would fail and every status would be lost.
  struct sigaction childDefault {};
  childDefault.sa_handler = SIG_DFL;
  sigemptyset(&childDefault.sa_mask);
  sigaction(SIGCHLD, &childDefault, nullptr);

  // The children carry the program's own name, so that ps, pidof and pkill find them and a
  // busy port names "vek720-update" as its holder.
  const std::string program = OwnProgramPath();
  std::vector<PortRun> runs(ports.size());
  std::vector<Child> children(ports.size());
  const int inherit = handedOver != nullptr ? static_cast<int>(handedOver->handle) : -1;
  {
    // A stop that comes meanwhile waits, here and in every child, and is passed on below.
    const StopSignalsBlocked blocked;
    for (size_t i = 0; i < ports.size(); ++i) {
      runs[i].port = ports[i];
      std::string why;
      if (!Spawn(children[i], program, ChildArguments(passOn, ports[i]), inherit, output.withErrors, why)) {
        std::fprintf(stderr, "vek720-update: cannot start the update of %s: %s\n", ports[i].c_str(), why.c_str());
        runs[i].end = "not started: " + why;
      }
    }
  }

  bool forwarded = false;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Child*> owners;
    for (auto& c : children)
      if (c.fd >= 0) {
        fds.push_back({c.fd, POLLIN, 0});
        owners.push_back(&c);
      }
    if (fds.empty()) break;
    if (const int sig = g_stopSignal.load(); sig != 0 && !forwarded) {
      // Each child cancels its own run and closes its port.
      for (auto& c : children)
        if (c.pid > 0) kill(c.pid, sig);
      forwarded = true;
    }
    const int ready = poll(fds.data(), fds.size(), kPollMs);
    if (output.tick) output.tick();
    if (ready <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& c = *owners[i];
      const auto index = static_cast<size_t>(&c - children.data());
      char buf[4096];
      const ssize_t n = read(c.fd, buf, sizeof buf);
      if (n > 0) {
        // Relayed even when our own output is gone: a child must never block on a full pipe.
        c.partial.append(buf, static_cast<size_t>(n));
        DeliverLines(output, index, c.partial, false);
      } else if (n == 0 || errno != EINTR) {
        DeliverLines(output, index, c.partial, true);
        close(c.fd);
        c.fd = -1;
      }
    }
  }

  for (size_t i = 0; i < children.size(); ++i)
    if (children[i].pid > 0) Reap(children[i].pid, runs[i]);
  return runs;
}

}  // namespace vek::cli
