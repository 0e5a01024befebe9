// A program the fault campaign starts: the simulator or the updater, with its output in files
// and a time bound that ends it when it hangs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vek::campaign {

struct ChildEnd {
  int exitStatus = -1;  // -1 when a signal ended it, or when its end could not be learnt
  int signal = 0;       // the signal that ended it (SIGTERM or SIGKILL after a time-out too)
  bool timedOut = false;
  std::chrono::milliseconds took{0};
};

class Child {
 public:
  // Starts argv[0] with stdin from /dev/null and stdout and stderr into the two files, no
  // signal blocked and every signal at its default. Throws std::runtime_error when it cannot.
  Child(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath);
  ~Child();  // a child still running is killed and reaped
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running();
  // Waits for the end, at most `bound`; past it SIGTERM, `grace` later SIGKILL.
  ChildEnd wait(std::chrono::milliseconds bound, std::chrono::milliseconds grace);
  // SIGTERM, then SIGKILL after `grace`; the end either way.
  ChildEnd stop(std::chrono::milliseconds grace);

 private:
  bool reap(bool block);
  ChildEnd end(bool timedOut) const;

  pid_t pid_ = -1;
  int rawStatus_ = 0;
  bool lost_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
};

}  // namespace vek::campaign
