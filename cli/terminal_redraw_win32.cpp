#include "firmware/windows_prelude.h"
#include <io.h>

#include "cli/terminal_redraw.h"

namespace vek::cli {

namespace {
HANDLE ConsoleOf(std::FILE* out) {
  const int descriptor = ::_fileno(out);
  if (descriptor < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Whether the console acts on escape sequences, not only takes the mode: Wine's console
// accepts ENABLE_VIRTUAL_TERMINAL_PROCESSING and then shows the sequences as text. A
// sequence that moves nothing (resetting the colours) must leave the cursor where it was;
// what it wrote where it is shown as text is blanked again.
bool ActsOnEscapes(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
  if (!::GetConsoleScreenBufferInfo(console, &before)) return false;
  static constexpr char kProbe[] = "\033[0m";
  DWORD written = 0;
  if (!::WriteConsoleA(console, kProbe, sizeof kProbe - 1, &written, nullptr)) return false;
  if (!::GetConsoleScreenBufferInfo(console, &after)) return false;
  if (after.dwCursorPosition.X == before.dwCursorPosition.X && after.dwCursorPosition.Y == before.dwCursorPosition.Y)
    return true;
  const DWORD shown = static_cast<DWORD>(after.dwCursorPosition.X - before.dwCursorPosition.X +
                                         (after.dwCursorPosition.Y - before.dwCursorPosition.Y) * before.dwSize.X);
  DWORD blanked = 0;
  ::FillConsoleOutputCharacterA(console, ' ', shown, before.dwCursorPosition, &blanked);
  ::SetConsoleCursorPosition(console, before.dwCursorPosition);
  return false;
}
}  // namespace

TerminalSize TerminalSizeOf(std::FILE* out) {
  TerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (HANDLE console = ConsoleOf(out); console != nullptr && ::GetConsoleScreenBufferInfo(console, &info)) {
    // The window, not the buffer: the buffer is as wide, but far taller than what is seen.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0) size.columns = columns;
    if (rows > 0) size.rows = rows;
  }
  return size;
}

// The console tells no change of its width to a program that does not read its input
// events, and asking costs one call: asked at every line.
int TerminalColumns(std::FILE* out) { return TerminalSizeOf(out).columns; }

// Consoles before Windows 10 take no escape sequences; the mode cannot be switched on there
// (or, under Wine, it is taken but the sequences are not), and the caller prints line by line. The cut marks and outside names are UTF-8, which the
// console shows as such only with its output code page set to it.
TerminalDrawingMode::TerminalDrawingMode(std::FILE* out) {
  HANDLE console = ConsoleOf(out);
  DWORD mode = 0;
  if (console == nullptr || !::GetConsoleMode(console, &mode)) return;
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      !::SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return;
  std::fflush(out);
  if (!ActsOnEscapes(console)) {
    ::SetConsoleMode(console, mode);
    return;
  }
  console_ = console;
  savedMode_ = mode;
  savedCodePage_ = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  ok_ = true;
}

TerminalDrawingMode::~TerminalDrawingMode() {
  if (!ok_) return;
  ::SetConsoleMode(static_cast<HANDLE>(console_), savedMode_);
  if (savedCodePage_ != 0) ::SetConsoleOutputCP(savedCodePage_);
}

}  // namespace vek::cli
