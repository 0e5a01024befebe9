#include "firmware/windows_prelude.h"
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

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace vek::cli
