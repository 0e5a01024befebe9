#include "firmware/windows_prelude.h"
#include <fcntl.h>
#include <io.h>

#include "cli/console.h"
#include "link/run_options.h"

namespace vek::cli {

namespace {
// Runs on a thread of its own that Windows starts for the event. Claiming Ctrl-C and
// Ctrl-Break keeps the process alive until the worker has seen the flag and closed the port;
// closing the console or logging off is left to the default handler.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  CancelRequested.store(true);
  return TRUE;
}
}  // namespace

void InstallStopHandlers() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// _isatty says yes for any character device, NUL among them: `< NUL` would then ask a question
// nobody can answer, and `> NUL` would be sent a progress bar. Only a console has a console mode.
bool IsTerminal(std::FILE* stream) {
  const int descriptor = ::_fileno(stream);
  if (descriptor < 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0;
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

void KeepLineEnds(std::FILE* stream) {
  // What was written in text mode goes out in it.
  std::fflush(stream);
  const int descriptor = ::_fileno(stream);
  if (descriptor >= 0) ::_setmode(descriptor, _O_BINARY);
}

}  // namespace vek::cli
