// Children on POSIX systems: fork and exec of /proc/self/exe, one pipe per child for its
// standard output, all of them watched with one poll(); SIGINT and SIGTERM are passed on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/several_ports_children.h"

namespace vek::cli {

namespace {

// How long one poll() waits before the stop flag is looked at again.
constexpr int kPollMs = 200;

std::atomic<bool> g_stopAsked{false};
extern "C" void OnStop(int) { g_stopAsked.store(true); }

struct Child {
  pid_t pid = -1;
  int fd = -1;          // its standard output
  std::string partial;  // a line not yet complete
};

bool Spawn(Child& c, const std::vector<std::string>& childArgs, std::string& why) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args{"/proc/self/exe"};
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
    dup2(pipeFds[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(kExitFailure);
  }
  close(pipeFds[1]);
  c.pid = pid;
  c.fd = pipeFds[0];
  return true;
}

}  // namespace

std::vector<PortRun> RunChildren(const std::vector<std::string>& ports, const std::vector<std::string>& passOn,
                                 std::FILE* out) {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  std::vector<PortRun> runs(ports.size());
  std::vector<Child> children(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    runs[i].port = ports[i];
    std::string why;
    if (!Spawn(children[i], ChildArguments(passOn, ports[i]), why)) {
      std::fprintf(stderr, "vek720-update: cannot start the update of %s: %s\n", ports[i].c_str(), why.c_str());
      runs[i].exitCode = kExitFailure;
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
    if (g_stopAsked.load() && !forwarded) {
      // Each child cancels its own run and closes its port.
      for (auto& c : children)
        if (c.pid > 0) kill(c.pid, SIGTERM);
      forwarded = true;
    }
    if (poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& c = *owners[i];
      char buf[4096];
      const ssize_t n = read(c.fd, buf, sizeof buf);
      if (n > 0) {
        c.partial.append(buf, static_cast<size_t>(n));
        RelayLines(c.partial, out, false);
      } else if (n == 0 || errno != EINTR) {
        RelayLines(c.partial, out, true);
        close(c.fd);
        c.fd = -1;
      }
    }
  }

  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].pid <= 0) continue;
    int status = 0;
    while (waitpid(children[i].pid, &status, 0) < 0 && errno == EINTR) {
    }
    runs[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
  }
  return runs;
}

}  // namespace vek::cli
