#include "cli/terminal_redraw.h"

#include <algorithm>
#include <utility>

namespace vek::cli {

TerminalRedraw::TerminalRedraw(std::FILE* out, std::function<TerminalSize()> size,
                               std::function<Clock::time_point()> now)
    : out_(out), size_(std::move(size)), now_(std::move(now)) {}

TerminalRedraw::TerminalRedraw(std::FILE* out)
    : TerminalRedraw(out, [out] { return TerminalSizeOf(out); }, [] { return Clock::now(); }) {}

bool TerminalRedraw::Draw(const std::function<std::vector<std::string>(int width)>& lines, bool final) {
  const Clock::time_point now = now_();
  if (!final && drawn_ && now - lastDraw_ < std::chrono::milliseconds(1000 / kDrawsPerSecond)) return false;
  const TerminalSize size = size_();
  std::vector<std::string> shown = lines(std::max(size.columns - 1, 1));
  // Taller than the terminal, the cursor could not go back up over them all: the first lines
  // and the last (the totals) stay, the rest goes.
  const size_t room = size.rows > 2 ? static_cast<size_t>(size.rows - 1) : 1;
  if (shown.size() > room) {
    std::string last = std::move(shown.back());
    shown.resize(room - 1);
    shown.push_back(std::move(last));
  }

  std::string text;
  if (shown_ > 0) text += "\r\033[" + std::to_string(shown_) + "A";
  for (const std::string& line : shown) text += "\r\033[2K" + line + "\n";
  // What the last draw had below these lines.
  if (shown.size() < shown_) text += "\033[J";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  shown_ = shown.size();
  drawn_ = true;
  lastDraw_ = now;
  return true;
}

void TerminalRedraw::Above(const std::string& line) {
  std::string text;
  if (shown_ > 0) text += "\r\033[" + std::to_string(shown_) + "A\033[J";
  text += line + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  shown_ = 0;
  drawn_ = false;
}

}  // namespace vek::cli
