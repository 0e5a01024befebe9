#include "session/session_run.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "link/comm_thread.h"
#include "link/run_options.h"

namespace vek {

namespace {
// How long to wait for the next notification before looking again; a run is never silent
// this long, but nothing depends on it.
constexpr std::chrono::milliseconds kNotificationPoll{1000};
// How often a pause looks at the stop flag, so that Ctrl-C ends it at once.
constexpr std::chrono::milliseconds kPauseStopCheck{50};

void Pause(std::chrono::milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  while (!CancelRequested.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPauseStopCheck, until - std::chrono::steady_clock::now()));
}
}  // namespace

void SessionQueueTarget::portOpenFailed(const PortOpenFailure& failure) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    openFailure_ = failure;
  } catch (...) {
    // Out of memory for the text: the cause alone still helps.
    openFailure_ = PortOpenFailure{failure.cause, failure.systemError, {}};
  }
}

PortOpenFailure SessionQueueTarget::openFailure() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return openFailure_;
}

int RunSessionToEnd(SessionRequest request, SessionEvents& events) {
  SessionQueueTarget target;
  UpdateSession session(std::move(request), events, target);
  SessionStep step = session.Start();
  for (;;) {
    if (step.kind == SessionStep::Kind::Done) {
      TCommThread::WaitUntilNoneLive(kWorkerEndBound);
      return step.status;
    }
    if (step.kind == SessionStep::Kind::Pause) {
      Pause(step.pause);
      step = session.Resume();
      continue;
    }
    const auto n = target.queue().wait(kNotificationPoll);
    if (!n) continue;
    step = session.Handle(n->code, n->value, n->at, target.openFailure());
  }
}

}  // namespace vek
