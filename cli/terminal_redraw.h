// Lines drawn on a terminal and redrawn in place: each draw moves the cursor back up over the
// lines of the one before and writes every line cleared to its end, so that a shorter line
// leaves nothing behind and the lines never scroll the terminal. For the live table of
// several loggers and of the station.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vek::cli {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// The terminal's size as it is now (TIOCGWINSZ on POSIX systems, the console's window on
// Windows); 80 by 24 when it cannot be learnt.
TerminalSize TerminalSizeOf(std::FILE* out);

// The terminal's width in columns, for lines printed once that must not wrap (the progress
// bar, the --history table): read at the first call and again once the terminal said that it
// changed (SIGWINCH on POSIX systems; on Windows the console is asked each time, which costs
// one call). 80 when it cannot be learnt.
int TerminalColumns(std::FILE* out);

// While it lives, `out` takes the escape sequences of the redraw: on Windows the console's
// virtual-terminal mode and UTF-8 output are switched on, and back as they were at its end;
// elsewhere a terminal takes them as it is. When `ok()` is false, the lines are to be
// printed one by one instead.
class TerminalDrawingMode {
 public:
  explicit TerminalDrawingMode(std::FILE* out);
  ~TerminalDrawingMode();
  TerminalDrawingMode(const TerminalDrawingMode&) = delete;
  TerminalDrawingMode& operator=(const TerminalDrawingMode&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  // The console's settings to give back: only the Windows half has any.
  [[maybe_unused]] unsigned long savedMode_ = 0;
  [[maybe_unused]] unsigned savedCodePage_ = 0;
  [[maybe_unused]] void* console_ = nullptr;
};

class TerminalRedraw {
 public:
  using Clock = std::chrono::steady_clock;
  // At most this many draws a second: more only costs the terminal, no eye follows them.
  static constexpr int kDrawsPerSecond = 5;

  TerminalRedraw(std::FILE* out, std::function<TerminalSize()> size, std::function<Clock::time_point()> now);
  // On the terminal `out` is.
  explicit TerminalRedraw(std::FILE* out);

  // Draws the lines `lines` makes for a width when the last draw is long enough ago, or when
  // `final` (the last draw, always made). The width given is the terminal's less one column:
  // some terminals wrap when the last column is written. True when it drew.
  bool Draw(const std::function<std::vector<std::string>(int width)>& lines, bool final = false);
  // Writes `line` (visible text, one line) where the table stands, which the next Draw, made
  // at once, puts back below it: a message scrolls up above the table and never into it.
  void Above(const std::string& line);

 private:
  std::FILE* out_;
  std::function<TerminalSize()> size_;
  std::function<Clock::time_point()> now_;
  size_t shown_ = 0;  // lines of the last draw, the cursor below them
  bool drawn_ = false;
  Clock::time_point lastDraw_{};
};

}  // namespace vek::cli
