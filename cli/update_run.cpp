/*
 * Turns the settings into a session request and hands it, with an event adapter, to
 * RunSessionToEnd, whose result becomes the exit status. What the session tells comes back through
 * the adapter, which forwards it to the report output and stamps plain lines with the current
 * time. The adapter holds only a reference and a pointer, so the output and the outcome must
 * outlive the run.
 */
#include "cli/update_run.h"

#include <chrono>
#include <utility>

#include "session/session_run.h"

namespace vek::cli {

namespace {

// What the session tells, as report lines, hint lines or JSON objects.
class ReportEvents final : public SessionEvents {
 public:
  ReportEvents(ReportOutput& out, SessionOutcome* outcome) : out_(out), outcome_(outcome) {}

  void AttemptStarted(const std::string& startText, const AdapterIdentity& adapter,
                      const std::string& device) override {
    out_.SetAdapter(adapter, device);
    out_.Line(startText, std::chrono::system_clock::now());
  }
  void Line(const std::string& text) override { out_.Line(text, std::chrono::system_clock::now()); }
  void ProgrammingStarted(int32_t recordTotal) override { out_.SetRecordTotal(recordTotal); }
  void Notification(int32_t code, int32_t value, const std::string& text, std::chrono::system_clock::time_point at,
                    const FailureHint* hint) override {
    if (hint != nullptr)
      out_.Notification(code, value, text, at, *hint);
    else
      out_.Notification(code, value, text, at);
  }
  void AttemptEnded() override { out_.AttemptEnded(); }
  void Finished(const SessionOutcome& outcome) override {
    // The pointer leads into the session's own `outcome`, so it is good only while that lives;
    // nullptr stands for an empty optional.
    out_.RunEnded(outcome.leftInBootloader ? &*outcome.leftInBootloader : nullptr);
    out_.Summary(outcome.entry);
    if (outcome_ != nullptr) *outcome_ = outcome;
  }

 private:
  ReportOutput& out_;
  SessionOutcome* outcome_;
};

}  // namespace

int RunUpdate(const RunSettings& s, ReportOutput& out, SessionOutcome* outcome) {
  SessionRequest request;
  request.port = s.port;
  request.readInfoOnly = s.readInfoOnly;
  request.firmwareFile = s.firmwareFile;
  request.policy = kCommandLineRepeats;
  // Must follow the assignment of the whole policy, which would overwrite it.
  request.policy.maxRepeats = s.maxRepeats;
  request.program = "vek720-update";
  request.version = VEK_VERSION;
  request.recordPlace = s.recordPlace;
  request.station = s.station;
  out.SetPort(s.port);
  ReportEvents events(out, outcome);
  return RunSessionToEnd(std::move(request), events);
}

}  // namespace vek::cli
