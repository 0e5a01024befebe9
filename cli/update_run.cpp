#include "cli/update_run.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/notification_text.h"
#include "app/update_outcome.h"
#include "app/update_record_facts.h"
#include "cli/exit_status.h"
#include "cli/port_open_hint.h"
#include "firmware/catalogue.h"
#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/notification_queue.h"
#include "link/run_options.h"

namespace vek::cli {

namespace {
// How long to wait for the next notification before looking again; a run is never silent
// this long, but nothing depends on it.
constexpr std::chrono::milliseconds kNotificationPoll{1000};
// After the final notification the worker only frees itself; this bounds that.
constexpr std::chrono::milliseconds kWorkerEndBound{5000};
// How often the pause before a repeat looks at the stop flag, so that Ctrl-C ends it at once.
constexpr std::chrono::milliseconds kPauseStopCheck{50};

// Where the workers post: their notifications into the queue, and why a worker could not open
// the port, kept for the error notification that follows.
class RunTarget final : public NotificationTarget {
 public:
  void post(int32_t code, int32_t value) noexcept override { queue_.post(code, value); }
  void portOpenFailed(const PortOpenFailure& failure) noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      openFailure_ = failure;
    } catch (...) {
      // Out of memory for the text: the cause alone still helps.
      openFailure_ = PortOpenFailure{failure.cause, failure.systemError, {}};
    }
  }

  NotificationQueue& queue() { return queue_; }
  PortOpenFailure openFailure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return openFailure_;
  }

 private:
  NotificationQueue queue_;
  std::mutex mutex_;
  PortOpenFailure openFailure_;
};

// The report text of a notification; empty for one that shows nothing.
std::string ReportText(int32_t code, int32_t value, const std::string& port) {
  const auto message = DescribeNotification(code, value, port);
  return message ? message->text : std::string();
}

FailureHint HintForPortNotReady(const PortOpenFailure& failure, const std::string& port) {
  return {PortOpenCauseName(failure.cause), PortOpenHint(failure, port, GatherPortFacts(failure.cause, port))};
}
}  // namespace

int RunUpdate(const RunSettings& s, ReportOutput& out, UpdateRecordFacts* facts) {
  RunTarget target;
  int repeats = 0;
  const auto repeatsLeft = [&] { return s.maxRepeats == 0 || repeats < s.maxRepeats; };
  // CancelRequested is never cleared here: the stop handlers may set it at any moment from
  // their installation on, and a stop asked for before or between runs must stop the next
  // one. A process makes one update, so nothing is left to clear it for.
  const auto start = [&](int32_t cmd) {
    out.Line(StartText(s.port), std::chrono::system_clock::now());
    if (facts != nullptr) facts->AttemptStarted();
    ReadInfoOnly = s.readInfoOnly;
    CommThreadClass(&target, cmd, s.port);
  };
  const auto finish = [&](int status) {
    out.Finish();
    TCommThread::WaitUntilNoneLive(kWorkerEndBound);
    return status;
  };
  // A stop asked for after a run ended must not start another: the next worker would first
  // open the port, and with the adapter pulled that failure (10) would hide the cancel (20).
  const auto cancelledBeforeRepeat = [&] {
    if (!CancelRequested.load()) return false;
    const std::string text = ReportText(note::kError, err::kCancelled, s.port);
    if (facts != nullptr) facts->SetFinalMessage(text);
    out.Notification(note::kError, err::kCancelled, text, std::chrono::system_clock::now());
    return true;
  };
  const auto pause = [&](std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (!CancelRequested.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          kPauseStopCheck, until - std::chrono::steady_clock::now()));
  };

  start(0);
  for (;;) {
    const auto n = target.queue().wait(kNotificationPoll);
    if (!n) continue;
    if (n->code == note::kUpdateStart) out.SetRecordTotal(FWSelectedLastLineIndex());
    const std::string text = ReportText(n->code, n->value, s.port);
    if (facts != nullptr) {
      facts->Take(n->code, n->value);
      if (!text.empty()) facts->SetFinalMessage(text);
    }
    if (n->code == note::kError && n->value == err::kPortNotReady) {
      const FailureHint hint = HintForPortNotReady(target.openFailure(), s.port);
      if (facts != nullptr) facts->SetPortHint(hint.cause, hint.text);
      out.Notification(n->code, n->value, text, n->at, hint);
    } else {
      out.Notification(n->code, n->value, text, n->at);
    }

    if (n->code == note::kSuccess) return finish(kExitSuccess);
    if (n->code == note::kCommunicationRepeat) {
      if (!repeatsLeft()) return finish(kExitNoAnswer);
      ++repeats;
      out.Finish();
      pause(kRepeatPauseAfterCommError);
      if (cancelledBeforeRepeat()) return finish(err::kCancelled);
      start(n->value);
      continue;
    }
    if (n->code == note::kError) {
      if (n->value == err::kEchoMismatch && repeatsLeft()) {
        ++repeats;
        out.Finish();
        // Unlike the window, which forgets a cancel here, a Ctrl-C must never be lost.
        if (cancelledBeforeRepeat()) return finish(err::kCancelled);
        start(0);
        continue;
      }
      return finish(ExitStatusForError(n->value, s.readInfoOnly));
    }
  }
}

}  // namespace vek::cli
