#include "cli/update_run.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/notification_text.h"
#include "app/update_outcome.h"
#include "app/update_record_facts.h"
#include "cli/exit_status.h"
#include "firmware/catalogue.h"
#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/notification_queue.h"
#include "link/run_options.h"
#include "link/serial_port.h"
#include "ports/adapter_names.h"
#include "ports/port_open_hint.h"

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

// Why an attempt could not even open a port: the name picked none, or several.
PortOpenFailure UnresolvedFailure(const std::string& name, const PortResolution& resolution) {
  if (resolution.several.empty()) return {PortOpenCause::NoSuchDevice, 0, {}};
  std::string ports;
  for (const auto& port : resolution.several) ports += (ports.empty() ? "" : ", ") + port;
  return {PortOpenCause::Other, 0,
          DescribePortName(ParsePortName(name)) + " is more than one port (" + ports +
              "): name one of them by its location (see --list-ports)"};
}
}  // namespace

int RunUpdate(const RunSettings& s, ReportOutput& out, UpdateRecordFacts* facts, AdapterIdentity* adapter) {
  RunTarget target;
  // What the port name stood for at the start of the latest attempt.
  PortResolution resolved;
  bool openTriedAgain = false;
  int32_t attemptCmd = 0;  // what the latest attempt was started with, to start it again as it was
  int repeats = 0;
  const auto repeatsLeft = [&] { return s.maxRepeats == 0 || repeats < s.maxRepeats; };
  // CancelRequested is never cleared here: the stop handlers may set it at any moment from
  // their installation on, and a stop asked for before or between runs must stop the next
  // one. A process makes one update, so nothing is left to clear it for.
  const auto start = [&](int32_t cmd) {
    attemptCmd = cmd;
    resolved = ResolvePortName(s.port);
    if (adapter != nullptr) *adapter = resolved.adapter;
    out.SetAdapter(resolved.adapter, resolved.port);
    const bool byAdapter = ParsePortName(s.port).form != PortNameForm::Device;
    out.Line(StartText(byAdapter && !resolved.port.empty() ? s.port + " = " + resolved.port : s.port),
             std::chrono::system_clock::now());
    if (facts != nullptr) facts->AttemptStarted();
    ReadInfoOnly = s.readInfoOnly;
    if (resolved.port.empty()) {
      // No worker: what it would have told after failing to open is told in its place.
      target.portOpenFailed(UnresolvedFailure(s.port, resolved));
      target.post(note::kError, err::kPortNotReady);
      return;
    }
    CommThreadClass(&target, cmd, resolved.port);
  };
  // The port as hints name it: the device it resolved to, else the name given.
  const auto shownPort = [&] { return resolved.port.empty() ? s.port : resolved.port; };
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
      const PortOpenFailure failure = target.openFailure();
      if (const auto wait =
              PermissionRetryWait(failure, GatherDeviceAge(failure.cause, shownPort()), openTriedAgain)) {
        openTriedAgain = true;
        out.Line(shownPort() + " appeared just now and udev may not yet have given it its group: trying again in " +
                     std::to_string(wait->count()) + " ms",
                 std::chrono::system_clock::now());
        pause(*wait);
        if (cancelledBeforeRepeat()) return finish(err::kCancelled);
        start(attemptCmd);
        continue;
      }
      const FailureHint hint{PortOpenCauseName(failure.cause),
                             PortOpenHint(failure, shownPort(), GatherPortFacts(failure.cause, shownPort()))};
      if (facts != nullptr) facts->SetPortHint(hint.cause, hint.text);
      out.Notification(n->code, n->value, text, n->at, hint);
    } else if (n->code == note::kCommunicationRepeat && !repeatsLeft()) {
      const std::string hint = NoAnswerHint(GatherNoAnswerFacts(PortDevicePath(shownPort()), resolved.adapter));
      if (hint.empty())
        out.Notification(n->code, n->value, text, n->at);
      else
        out.Notification(n->code, n->value, text, n->at, {"modem-manager", hint});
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
