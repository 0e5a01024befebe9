// The signals that stop a run on POSIX systems, and how the program takes them: one place for
// the single run (console_posix.cpp) and the parent of several runs (several_ports_linux.cpp).
#pragma once

#include <signal.h>

namespace vek::cli {

// Ctrl-C, a plain kill, and a closed terminal or SSH session: each is a request to cancel,
// which ends the run cleanly with the port closed and the logger left in its bootloader.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sends every stop signal to `handler`, except SIGINT and SIGHUP when the program was started
// with them ignored: nohup and the background jobs of a shell ask for exactly that, and a
// run started so must not end when its terminal goes. Unblocks the signals it sends to
// `handler`, so that one that came while they were blocked is taken now. Also ignores
// SIGPIPE, so that a report line written to a closed pipe (`| head`, a quit pager, a parent
// gone) fails as a write instead of killing the process half-way through programming.
void CatchStopSignals(void (*handler)(int));

// Blocks the stop signals of the calling thread while it lives. Around the start of a child:
// Ctrl-C goes to the whole process group, and a child that is still starting has no handler
// yet (between fork and exec it even has the parent's, whose flag exec wipes out). The child
// inherits the block across exec, the stop waits, and CatchStopSignals takes it once the
// child's own handler is set. An ignored signal stays ignored across exec and is dropped when
// it is unblocked.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace vek::cli
