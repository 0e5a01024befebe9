// A program started for a test or a tool (the simulator, the updater): its output in files,
// a clean signal state, and a bounded wait that ends it when it hangs. Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vek::process {

struct ChildEnd {
  int exitStatus = -1;  // -1 when a signal ended it, or when its end could not be learnt
  int signal = 0;       // the signal that ended it (SIGTERM or SIGKILL after a time-out too)
  bool timedOut = false;
  std::chrono::milliseconds took{0};

  // The shell's form: the exit status, 128 + the signal, or -1 when the end is unknown.
  int shellStatus() const { return signal != 0 ? 128 + signal : exitStatus; }
};

class Child {
 public:
  // Starts argv[0] (a path) with stdin from /dev/null, stdout and stderr into the two files
  // (the same path for both is fine), no signal blocked, every signal at its default and no
  // descriptor of ours but those three. Throws std::runtime_error when it cannot.
  Child(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath);
  ~Child();  // a child still running is killed and reaped
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running();
  // Waits for the end, at most `bound` from the start; past it SIGTERM, `grace` later SIGKILL.
  ChildEnd wait(std::chrono::milliseconds bound, std::chrono::milliseconds grace);
  // SIGTERM, then SIGKILL after `grace`; the end either way. Once ended, only gives the end.
  ChildEnd stop(std::chrono::milliseconds grace);
  // How it ended; meaningful once running() is false.
  ChildEnd end() const;

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  int rawStatus_ = 0;
  bool lost_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
};

}  // namespace vek::process
