#include <unistd.h>

#include "cli/console.h"
#include "cli/stop_signals_posix.h"
#include "link/run_options.h"

namespace vek::cli {

namespace {
extern "C" void OnStopSignal(int) { CancelRequested.store(true); }
}  // namespace

void CatchStopSignals(void (*handler)(int)) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (const int sig : kStopSignals) {
    struct sigaction inherited {};
    if (sig != SIGTERM && sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void InstallStopHandlers() { CatchStopSignals(OnStopSignal); }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace vek::cli
