#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "cli/terminal_redraw.h"

namespace vek::cli {

namespace {
// Set by SIGWINCH, and at the start, so that the first call reads the width.
std::atomic<bool> g_widthChanged{true};
extern "C" void OnWindowChange(int) { g_widthChanged.store(true); }
}  // namespace

TerminalSize TerminalSizeOf(std::FILE* out) {
  winsize ws{};
  TerminalSize size;
  if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0) size.columns = ws.ws_col;
    if (ws.ws_row > 0) size.rows = ws.ws_row;
  }
  return size;
}

int TerminalColumns(std::FILE* out) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action{};
    action.sa_handler = OnWindowChange;
    sigemptyset(&action.sa_mask);
    // A read or write the signal comes into goes on: the progress bar must not cost a report line.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
  });
  static std::atomic<int> columns{80};
  static std::atomic<int> descriptor{-1};
  const int fd = ::fileno(out);
  if (g_widthChanged.exchange(false) || descriptor.load() != fd) {
    columns = TerminalSizeOf(out).columns;
    descriptor = fd;
  }
  return columns.load();
}

// A terminal here takes the escape sequences as it is.
TerminalDrawingMode::TerminalDrawingMode(std::FILE*) : ok_(true) {}
TerminalDrawingMode::~TerminalDrawingMode() = default;

}  // namespace vek::cli
