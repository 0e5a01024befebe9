#include "process/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vek::process {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the child again: runs last seconds, so 20 ms costs nothing.
constexpr std::chrono::milliseconds kReapPoll{20};

std::chrono::milliseconds Since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  // The child starts clean whatever the caller's threads have set: a simulator that inherited
  // a blocked SIGTERM could not be stopped.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Ports and files that other threads of the caller hold open must not leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  started_ = Clock::now();
  const int error = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
}

Child::~Child() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  reap(true);
}

bool Child::running() { return !reap(false); }

ChildEnd Child::wait(std::chrono::milliseconds bound, std::chrono::milliseconds grace) {
  const auto deadline = started_ + bound;
  while (!reap(false)) {
    if (Clock::now() >= deadline) {
      ChildEnd ended = stop(grace);
      ended.timedOut = true;
      return ended;
    }
    std::this_thread::sleep_for(kReapPoll);
  }
  return end();
}

ChildEnd Child::stop(std::chrono::milliseconds grace) {
  if (pid_ >= 0) kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (!reap(false)) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      reap(true);
      break;
    }
    std::this_thread::sleep_for(kReapPoll);
  }
  return end();
}

bool Child::reap(bool block) {
  if (pid_ < 0) return true;
  pid_t got;
  do {
    got = waitpid(pid_, &rawStatus_, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // A child that cannot be waited for any more counts as ended in an unknown way, never as a success.
  if (got < 0) lost_ = true;
  ended_ = Clock::now();
  pid_ = -1;
  return true;
}

ChildEnd Child::end() const {
  ChildEnd e;
  if (lost_) return e;
  if (WIFEXITED(rawStatus_)) e.exitStatus = WEXITSTATUS(rawStatus_);
  if (WIFSIGNALED(rawStatus_)) e.signal = WTERMSIG(rawStatus_);
  e.took = Since(started_, ended_);
  return e;
}

}  // namespace vek::process
