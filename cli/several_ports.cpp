#include "cli/several_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"

namespace vek::cli {

namespace {

std::atomic<bool> g_stopAsked{false};
extern "C" void OnStop(int) { g_stopAsked.store(true); }

struct Child {
  std::string port;
  pid_t pid = -1;
  int fd = -1;        // its standard output
  std::string partial;  // a line not yet complete
  int exitCode = -1;
};

bool Spawn(Child& c, const std::vector<std::string>& passOn, std::string& why) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args{"/proc/self/exe"};
  args.insert(args.end(), passOn.begin(), passOn.end());
  args.insert(args.end(), {"--port", c.port, "--report-label", c.port, "--yes"});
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

void Relay(Child& c, std::FILE* out, bool flushAll) {
  size_t start = 0;
  for (size_t nl = c.partial.find('\n'); nl != std::string::npos; nl = c.partial.find('\n', start)) {
    std::fwrite(c.partial.data() + start, 1, nl + 1 - start, out);
    start = nl + 1;
  }
  c.partial.erase(0, start);
  if (flushAll && !c.partial.empty()) {
    std::fprintf(out, "%s\n", c.partial.c_str());
    c.partial.clear();
  }
  std::fflush(out);
}

}  // namespace

std::vector<std::string> WithoutPortOptions(int argc, char** argv) {
  std::vector<std::string> kept;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port") {
      ++i;
      continue;
    }
    if (a.rfind("--port=", 0) == 0) continue;
    kept.push_back(a);
  }
  return kept;
}

int RunOnSeveralPorts(const std::vector<std::string>& ports, const std::vector<std::string>& passOn, bool json,
                      std::FILE* out) {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  std::vector<Child> children(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    children[i].port = ports[i];
    std::string why;
    if (!Spawn(children[i], passOn, why)) {
      std::fprintf(stderr, "vek720-update: cannot start the update of %s: %s\n", ports[i].c_str(), why.c_str());
      children[i].exitCode = kExitFailure;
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
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& c = *owners[i];
      char buf[4096];
      const ssize_t n = read(c.fd, buf, sizeof buf);
      if (n > 0) {
        c.partial.append(buf, static_cast<size_t>(n));
        Relay(c, out, false);
      } else if (n == 0 || errno != EINTR) {
        Relay(c, out, true);
        close(c.fd);
        c.fd = -1;
      }
    }
  }

  for (auto& c : children) {
    if (c.pid <= 0) continue;
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
  }
  int combined = children.front().exitCode;
  for (const auto& c : children)
    if (c.exitCode != combined) combined = kExitFailure;

  if (json) {
    nlohmann::json summary = nlohmann::json::array();
    for (const auto& c : children) summary.push_back({{"port", c.port}, {"exit", c.exitCode}});
    std::fprintf(out, "%s\n", nlohmann::json{{"summary", summary}}.dump().c_str());
  } else {
    std::fprintf(out, "Summary:\n");
    for (const auto& c : children)
      std::fprintf(out, "  %-24s %s (exit status %d)\n", c.port.c_str(), c.exitCode == 0 ? "updated" : "FAILED",
                   c.exitCode);
  }
  std::fflush(out);
  return combined;
}

}  // namespace vek::cli
