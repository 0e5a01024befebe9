#include "cli/update_run.h"

#include <thread>

#include "app/notification_text.h"
#include "cli/exit_status.h"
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

int ExitStatusForError(int32_t error, bool readInfoOnly) {
  if (error == err::kReadInfoOnly && readInfoOnly) return kExitSuccess;
  if (error == err::kPortNotReady || error == err::kPortIo || error == err::kCancelled) return error;
  if (error >= err::kNoUpdate && error <= err::kNoImage) return error;
  return kExitFailure;
}
}  // namespace

int RunUpdate(const RunSettings& s, ReportOutput& out) {
  NotificationQueue queue;
  int repeats = 0;
  const auto repeatsLeft = [&] { return s.maxRepeats == 0 || repeats < s.maxRepeats; };
  const auto start = [&](int32_t cmd) {
    out.Line(StartText(s.port), std::chrono::system_clock::now());
    ReadInfoOnly = s.readInfoOnly;
    CancelRequested = false;
    CommThreadClass(&queue, cmd, s.port);
  };
  const auto finish = [&](int status) {
    out.Finish();
    TCommThread::WaitUntilNoneLive(kWorkerEndBound);
    return status;
  };

  start(0);
  for (;;) {
    const auto n = queue.wait(kNotificationPoll);
    if (!n) continue;
    if (n->code == note::kUpdateStart) out.SetRecordTotal(FWSelectedLastLineIndex());
    const auto message = DescribeNotification(n->code, n->value, s.port);
    out.Notification(n->code, n->value, message ? message->text : std::string(), n->at);

    if (n->code == note::kSuccess) return finish(kExitSuccess);
    if (n->code == note::kCommunicationRepeat) {
      if (!repeatsLeft()) return finish(kExitNoAnswer);
      ++repeats;
      out.Finish();
      std::this_thread::sleep_for(kRepeatPauseAfterCommError);
      // A cancel asked for during the failed run or the pause also stops the new one.
      const bool cancelled = CancelRequested.load();
      start(n->value);
      if (cancelled) CancelRequested = true;
      continue;
    }
    if (n->code == note::kError) {
      if (n->value == err::kEchoMismatch && repeatsLeft()) {
        ++repeats;
        out.Finish();
        // Unlike the window, which forgets a cancel here, a Ctrl-C must never be lost.
        const bool cancelled = CancelRequested.load();
        start(0);
        if (cancelled) CancelRequested = true;
        continue;
      }
      return finish(ExitStatusForError(n->value, s.readInfoOnly));
    }
  }
}

}  // namespace vek::cli
