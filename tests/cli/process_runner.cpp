/*
 * Starts a program with pipes for its three standard streams, gathers both outputs until they
 * close or the bound passes, then reaps it and folds its wait status into one number. The
 * callbacks run on the calling thread between these steps, so no output is drained while one runs.
 * The child listing is a snapshot from /proc, and the wait polls it until enough children show.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process/files.h"

extern char** environ;

namespace vek::test {

// A newline ends a line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<int> ChildrenOf(int pid) {
  std::istringstream list(process::ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<int> pids;
  for (int child = 0; list >> child;) pids.push_back(child);
  return pids;
}

bool WaitForChildren(int pid, size_t count, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (ChildrenOf(pid).size() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec leaves the program only the dup2 copies; holding the write end of its own input,
  // it would never see that input end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  std::vector<std::string> envStrings;
  // A variable the test names replaces the inherited one: getenv would find the first.
  const auto named = [&](const std::string& entry) {
    // The name keeps its '=', so that "PATH=" does not match "PATHX=1".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : options.env)
      if (e.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!named(*e)) envStrings.emplace_back(*e);
  for (const auto& e : options.env) envStrings.push_back(e);
  // These pointers reach into the strings, so both string vectors must stay unchanged from here
  // until execve.
  std::vector<char*> envp, args;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    setsid();  // no controlling terminal: the program must behave as under a script
    // Whatever the test runner was started with, the program starts from a known state.
    sigset_t none;
    // A blocked mask and ignored signals survive execve, hence both resets.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    for (const int sig : options.ignoredSignals) signal(sig, SIG_IGN);
    execve(args[0], args.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the test runner.
    _exit(127);
  }
  close(in[0]);
  // While the parent held a write end, reading that pipe would never reach its end.
  close(out[1]);
  close(err[1]);
  if (!options.input.empty()) {
    [[maybe_unused]] auto n = write(in[1], options.input.data(), options.input.size());
  }
  close(in[1]);
  if (options.onStart) options.onStart(pid);

  ProcessResult r;
  bool seen = options.waitFor.empty();
  const auto until = std::chrono::steady_clock::now() + options.bound;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes back to the deadline check.
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (auto& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(f.fd, buf, sizeof buf);
      if (n <= 0) {
        close(f.fd);
        // poll skips negative descriptors, so the other stream goes on alone.
        f.fd = -1;
        --open;
        continue;
      }
      (f.fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
    // Searching all output so far finds a text split between two reads.
    if (!seen && r.out.find(options.waitFor) != std::string::npos) {
      seen = true;
      if (options.onSeen) options.onSeen(pid);
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed at the bound gives 128 + 9 = 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace vek::test
