// vek720-sim: stands in for a VEK720 logger on a pseudo-terminal or a serial device, in tests,
// in the demo and on a bench.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "sim_server.h"
#include "trace_file.h"

int main(int argc, char** argv) {
  // Blocked before anything is created, so that a stop request always reaches the poll
  // loop and the link is removed and the flash written. SIGUSR1 asks for the flash dump
  // while the simulator goes on serving.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  // A reader of stdout that went away must not end the simulator mid-run.
  signal(SIGPIPE, SIG_IGN);
  // The line's pacing sleeps until each message has crossed it; with the default slack
  // (50 us) every such sleep ends late, which at 115200 baud is most of a byte time. A
  // kernel that refuses leaves the default: slower, still correct.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  int exitCode = 0;
  const auto settings = vek::sim::ParseCommandLine(argc, argv, exitCode);
  if (!settings) return exitCode;

  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd < 0) {
    std::fprintf(stderr, "vek720-sim: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  vek::sim::TraceFile trace;
  if (!settings->traceFile.empty() && !trace.open(settings->traceFile)) {
    std::fprintf(stderr, "vek720-sim: cannot open %s: %s\n", settings->traceFile.c_str(), std::strerror(errno));
    return 1;
  }

  vek::sim::SimServer server(*settings, trace);
  const int status = server.run(signalFd);
  close(signalFd);
  return status;
}
