#include <unistd.h>

#include "cli/console.h"
#include "cli/stop_signals_posix.h"
#include "link/run_options.h"

namespace vek::cli {

namespace {
extern "C" void OnStopSignal(int) { CancelRequested.store(true); }
}  // namespace

void InstallStopHandlers() { CatchStopSignals(OnStopSignal); }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

void KeepLineEnds(std::FILE*) {}

}  // namespace vek::cli
