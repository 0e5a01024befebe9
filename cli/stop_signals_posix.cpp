#include <pthread.h>

#include "cli/stop_signals_posix.h"

namespace vek::cli {

namespace {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void CatchStopSignals(void (*handler)(int)) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigset_t taken;
  sigemptyset(&taken);
  for (const int sig : kStopSignals) {
    struct sigaction inherited {};
    if (sig != SIGTERM && sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
    sigaddset(&taken, sig);
  }
  // A child of a several-port run starts with them blocked (StopSignalsBlocked); one that came
  // meanwhile is delivered here, to the handler.
  pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t stops = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stops, &saved_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace vek::cli
