/*
 * Starts a private Xvfb server and runs shell commands against it, so that tests can look at real
 * windows from outside. The constructor returns only once the server has reported its display
 * number, which Run then puts in front of each command. The window queries parse what xdotool
 * prints through Run. The destructor stops the server and reaps its process.
 */
#include "support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vek::test {

namespace {

using namespace std::chrono_literals;

// Xvfb is up in well under a second; this is for a loaded machine.
constexpr auto kStartLimit = 20s;
// Xvfb ends at once on SIGTERM; past this it is killed.
constexpr auto kStopLimit = 5s;
constexpr auto kPollInterval = 50ms;

}  // namespace

// Looks for an executable entry in each PATH folder in turn. Empty entries are skipped, and an
// unset PATH finds nothing.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

XSession::XSession(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  // -displayfd: Xvfb picks a free display number and writes it to the pipe once it serves.
  // -br: a black root window, so that a screenshot is trimmed to the windows easily.
  std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-br"};
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn. The
  // list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps only the write end, whose number it was given as an argument.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  // The parent's write end closes next. If it stayed open, a server that died early would never
  // cause an end of file, and the loop below would wait out its whole limit.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawnp returns the error number itself and need not set errno. On failure the pid is
  // unspecified, so it is set to -1 for Stop.
  if (error != 0) {
    ::close(fds[0]);
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(error));
  }

  std::string number;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  // The number may arrive in pieces, so reading goes on to the newline: "9" and then "9\n" give
  // display ":99".
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kPollInterval.count())) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // Zero means that the write end is closed and no number can follow.
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    // A constructor that throws gets no destructor call, so the server has to be stopped here.
    Stop();
    throw std::runtime_error("Xvfb did not report a display");
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

XSession::~XSession() { Stop(); }

void XSession::Stop() {
  // Without this check, kill with pid -1 would signal every process the user may signal.
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + kStopLimit;
  int status = 0;
  // WNOHANG gives 0 while the server still runs. Any other result, an error included, ends the
  // wait.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  pid_ = -1;
}

std::optional<std::string> XSession::Run(const std::string& command) const {
  // The shell interprets the command, so callers do their own quoting. The DISPLAY prefix reaches
  // only the first command of a pipeline.
  const std::string line = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A failing command counts as no result even if it printed something.
  if (status != 0) return std::nullopt;
  return out;
}

std::vector<std::string> XSession::WaitForWindows(const std::string& nameRegex, size_t count,
                                                  std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> found;
  // Searches at least once, even with a zero limit. Only the exact count ends the wait early; at
  // the limit the last result is returned, so callers must check its size.
  do {
    found.clear();
    if (const auto out = Run("xdotool search --onlyvisible --name '" + nameRegex + "'")) {
      std::stringstream ids(*out);
      for (std::string id; ids >> id;) found.push_back(id);
    }
    if (found.size() == count) return found;
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < until);
  return found;
}

std::optional<XSession::Geometry> XSession::WindowGeometry(const std::string& window) const {
  const auto out = Run("xdotool getwindowgeometry --shell " + window);
  if (!out) return std::nullopt;
  Geometry g;
  std::stringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    // Splits KEY=VALUE lines: in "WIDTH=640" the sign is at index 5 and the number is read from
    // index 6. Other keys are ignored.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

}  // namespace vek::test
