#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal_redraw.h"

namespace vek::cli {

TerminalSize TerminalSizeOf(std::FILE* out) {
  winsize ws{};
  TerminalSize size;
  if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0) size.columns = ws.ws_col;
    if (ws.ws_row > 0) size.rows = ws.ws_row;
  }
  return size;
}

// A terminal here takes the escape sequences as it is.
TerminalDrawingMode::TerminalDrawingMode(std::FILE*) : ok_(true) {}
TerminalDrawingMode::~TerminalDrawingMode() = default;

}  // namespace vek::cli
