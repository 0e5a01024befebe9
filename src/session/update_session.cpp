#include "session/update_session.h"

#include <utility>

#include "app/notification_text.h"
#include "app/update_outcome.h"
#include "app/update_record_file.h"
#include "firmware/catalogue.h"
#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/protocol.h"
#include "link/run_options.h"
#include "ports/port_open_hint.h"

namespace vek {

namespace {

// After a run that ended with the logger in its bootloader: it stays there, looking dead to
// whoever uses it, until an update goes through and restarts it.
const FailureHint kLeftInBootloader{"in-bootloader", "the logger waits in its bootloader: run the update again"};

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

UpdateSession::UpdateSession(SessionRequest request, SessionEvents& events, NotificationTarget& target)
    : request_(std::move(request)), events_(events), target_(target), facts_(request_.clocks) {
  facts_.Begin(request_.program, request_.version, request_.port);
  facts_.SetStation(request_.station);
}

SessionStep UpdateSession::Start() {
  StartAttempt(0);
  return {};
}

void UpdateSession::StartAttempt(int32_t cmd) {
  nextCmd_ = cmd;
  // Resolved at every attempt, so that an adapter named by its serial number or location is
  // found again after a re-plug under another device name.
  resolved_ = request_.resolve(request_.port);
  const bool byAdapter = ParsePortName(request_.port).form != PortNameForm::Device;
  events_.AttemptStarted(
      StartText(byAdapter && !resolved_.port.empty() ? request_.port + " = " + resolved_.port : request_.port),
      resolved_.adapter, resolved_.port);
  facts_.AttemptStarted();
  ReadInfoOnly = request_.readInfoOnly;
  // In place before the new worker exists, so that even its first exchange sees it.
  if (forgetStop_) CancelRequested = false;
  forgetStop_ = false;
  if (byAdapter && resolved_.port.empty()) {
    // No worker: what it would have told after failing to open is told in its place.
    target_.portOpenFailed(UnresolvedFailure(request_.port, resolved_));
    target_.post(note::kError, err::kPortNotReady);
    return;
  }
  CommThreadClass(&target_, cmd, resolved_.port);
}

std::string UpdateSession::ShownPort() const { return resolved_.port.empty() ? request_.port : resolved_.port; }

SessionStep UpdateSession::Handle(int32_t code, int32_t value, std::chrono::system_clock::time_point at,
                                  const PortOpenFailure& openFailure) {
  if (done_) return {SessionStep::Kind::Done, {}, 0};
  const RepeatPolicy& policy = request_.policy;
  const bool repeatsLeft = policy.maxRepeats == 0 || repeats_ < policy.maxRepeats;
  if (code == note::kUpdateStart) events_.ProgrammingStarted(FWSelectedLastLineIndex());
  const std::string text = ReportText(code, value, request_.port);
  facts_.Take(code, value);
  // The worker tells the class at each identify: the application's before the switch, the
  // bootloader's after it, and the new application's after the restart.
  if (code == note::kDeviceClass)
    inBootloader_ = protocol::IsBootloaderClass(static_cast<uint16_t>(static_cast<uint32_t>(value)));
  if (!text.empty()) facts_.SetFinalMessage(text);

  if (code == note::kError && value == err::kPortNotReady) {
    if (const auto wait = PermissionRetryWait(openFailure, GatherDeviceAge(openFailure.cause, ShownPort()),
                                              openTriedAgain_)) {
      openTriedAgain_ = true;
      events_.Line(ShownPort() + " appeared just now and udev may not yet have given it its group: trying again in " +
                   std::to_string(wait->count()) + " ms");
      nextCmd_ = 0;
      return {SessionStep::Kind::Pause, *wait, 0};
    }
    const FailureHint hint{PortOpenCauseName(openFailure.cause),
                           PortOpenHint(openFailure, ShownPort(), GatherPortFacts(openFailure.cause, ShownPort()))};
    facts_.SetPortHint(hint.cause, hint.text);
    events_.Notification(code, value, text, at, &hint);
  } else if (code == note::kCommunicationRepeat && !repeatsLeft) {
    const FailureHint hint{"modem-manager",
                           NoAnswerHint(GatherNoAnswerFacts(PortDevicePath(ShownPort()), resolved_.adapter))};
    events_.Notification(code, value, text, at, hint.text.empty() ? nullptr : &hint);
  } else {
    events_.Notification(code, value, text, at, nullptr);
  }

  if (code == note::kSuccess) return Finish(0);
  if (code == note::kCommunicationRepeat) {
    if (!repeatsLeft) return Finish(err::kNoAnswer);  // the repeats ran out: the logger never answered
    return Repeat(value, kRepeatPauseAfterCommError);
  }
  if (code == note::kError) {
    if (value == err::kEchoMismatch && repeatsLeft) {
      forgetStop_ = policy.echoRepeatForgetsStop;
      const SessionStep step = Repeat(0, std::chrono::milliseconds{0});
      return step.kind == SessionStep::Kind::Pause ? Resume() : step;
    }
    return Finish(ExitStatusForError(value, request_.readInfoOnly));
  }
  return {};
}

SessionStep UpdateSession::Repeat(int32_t cmd, std::chrono::milliseconds pause) {
  ++repeats_;
  events_.AttemptEnded();
  nextCmd_ = cmd;
  return {SessionStep::Kind::Pause, pause, 0};
}

SessionStep UpdateSession::Resume() {
  if (done_) return {SessionStep::Kind::Done, {}, 0};
  // A stop asked for after a run ended must not start another: the next worker would first
  // open the port, and with the adapter pulled that failure would hide the cancel. The stop
  // flag is never cleared for it: a stop asked for before or between runs stops the next one.
  if (request_.policy.stopBeforeRepeat && !forgetStop_ && CancelRequested.load()) {
    const std::string text = ReportText(note::kError, err::kCancelled, request_.port);
    facts_.SetFinalMessage(text);
    events_.Notification(note::kError, err::kCancelled, text, std::chrono::system_clock::now(), nullptr);
    return Finish(err::kCancelled);
  }
  StartAttempt(nextCmd_);
  return {};
}

SessionStep UpdateSession::Finish(int status) {
  done_ = true;
  SessionOutcome outcome;
  outcome.status = status;
  outcome.entry = facts_.Finish(status, request_.readInfoOnly, request_.firmwareFile);
  // The adapter the last attempt found; none for a port that tells nothing of its adapter.
  if (!resolved_.adapter.empty()) outcome.entry.adapter = resolved_.adapter;
  if (inBootloader_) outcome.leftInBootloader = kLeftInBootloader;
  if (!request_.recordPlace.empty()) {
    outcome.recordProblem = AppendUpdateRecord(request_.recordPlace, outcome.entry);
    outcome.recordWritten = !outcome.recordProblem;
  }
  events_.Finished(outcome);
  return {SessionStep::Kind::Done, {}, status};
}

}  // namespace vek
