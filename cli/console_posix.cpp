#include <signal.h>
#include <unistd.h>

#include "cli/console.h"
#include "link/run_options.h"

namespace vek::cli {

namespace {
extern "C" void OnStopSignal(int) { CancelRequested.store(true); }
}  // namespace

void InstallStopHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace vek::cli
