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

// Consoles before Windows 10 take no escape sequences; the mode cannot be switched on there,
// and the caller prints line by line. The cut marks and outside names are UTF-8, which the
// console shows as such only with its output code page set to it.
TerminalDrawingMode::TerminalDrawingMode(std::FILE* out) {
  HANDLE console = ConsoleOf(out);
  DWORD mode = 0;
  if (console == nullptr || !::GetConsoleMode(console, &mode)) return;
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      !::SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return;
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
