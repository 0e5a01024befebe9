// A private X display for a test: Xvfb on a free display number, and the X tools (xdotool,
// import) run against it. The server is stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vek::test {

// True when `program` is found on the PATH.
bool OnPath(const std::string& program);

class XSession {
 public:
  // Starts Xvfb with one 24-bit screen of width x height; throws std::runtime_error with the
  // reason when it does not come up.
  XSession(int width, int height);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // ":N"
  const std::string& display() const { return display_; }

  // Runs `command` (a shell command line) with DISPLAY set to this display; its stdout, or
  // nothing when it failed.
  std::optional<std::string> Run(const std::string& command) const;

  // Repeats `xdotool search --onlyvisible --name <regex>` until it finds a window or the time
  // is up; the window ids found.
  std::vector<std::string> WaitForWindows(const std::string& nameRegex, size_t count,
                                          std::chrono::milliseconds limit) const;

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> WindowGeometry(const std::string& window) const;

 private:
  void Stop();

  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace vek::test
