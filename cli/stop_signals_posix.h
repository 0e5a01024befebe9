// The signals that stop a run on POSIX systems, and how the program takes them: one place for
// the single run (console_posix.cpp) and the parent of several runs (several_ports_posix.cpp).
#pragma once

#include <signal.h>

namespace vek::cli {

// Ctrl-C, a plain kill, and a closed terminal or SSH session: each is a request to cancel,
// which ends the run cleanly with the port closed and the logger left in its bootloader.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sends every stop signal to `handler`, except SIGINT and SIGHUP when the program was started
// with them ignored: nohup and the background jobs of a shell ask for exactly that, and a
// run started so must not end when its terminal goes. Also ignores SIGPIPE, so that a report
// line written to a closed pipe (`| head`, a quit pager, a parent gone) fails as a write
// instead of killing the process half-way through programming.
void CatchStopSignals(void (*handler)(int));

}  // namespace vek::cli
