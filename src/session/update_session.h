// One update as every front end runs it: an attempt on the port the name stands for at that
// moment, the permission retry after a device's arrival, the repeats after a lost contact and
// after an echo that differed, the stop before a repeat, and the run's update record. A front
// end gives the request and a sink for what happens, and drives the session with the worker's
// notifications: a loop that waits (RunSessionToEnd, session_run.h) or a window's event queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/update_record_facts.h"
#include "link/notification.h"
#include "link/serial_port.h"
#include "ports/adapter_names.h"
#include "session/failure_hint.h"

namespace vek {

// Pause before a run is repeated after a communication failure: the logger, which may still
// be busy with the last frame or restarting, gets time to drop it and listen for frames again.
inline constexpr std::chrono::milliseconds kRepeatPauseAfterCommError{1500};

// Where the front ends differ in the repeats: each gives its own.
struct RepeatPolicy {
  int maxRepeats = 10;  // 0: no limit
  // A stop asked for before a repeat ends the session there, as cancelled. Without it the
  // repeat starts all the same and its worker, which sees the stop, ends it.
  bool stopBeforeRepeat = true;
  // The stop flag is cleared as the repeat after a differing echo starts: a cancel asked for
  // during the run that differed is forgotten.
  bool echoRepeatForgetsStop = false;
};

// The command line's: bounded, so that a script always gets an answer, and a Ctrl-C is never lost.
inline constexpr RepeatPolicy kCommandLineRepeats{10, true, false};
// The window's: it repeats until the user cancels.
inline constexpr RepeatPolicy kWindowRepeats{0, false, true};

struct SessionRequest {
  std::string port;  // as given: a device name, or an adapter's (serial:..., location:...; ports/adapter_names.h)
  // What the name stands for now, asked at the start of every attempt; the system's ports by default.
  std::function<PortResolution(const std::string&)> resolve = [](const std::string& name) {
    return ResolvePortName(name);
  };
  bool readInfoOnly = false;
  // The firmware source: empty for the embedded images, else the loaded file's name. The
  // catalogue's SelectedImage must already be prepared for it.
  std::string firmwareFile;
  RepeatPolicy policy;
  std::string program;  // for the record: which program, which version
  std::string version;
  std::filesystem::path recordPlace;  // where the run's entry is appended; empty: no record
  StationFields station;  // for the record: the slot and unit of a station's run; empty for others
  RecordClocks clocks;
};

// How the session ended.
struct SessionOutcome {
  int status = 0;  // the exit status (update_outcome.h)
  UpdateRecordEntry entry;
  bool recordWritten = false;  // appended at the request's place
  std::optional<std::string> recordProblem;  // why it could not be
  // The logger was last seen in its bootloader (switched there by this run or found there)
  // and not restarted into its application: it stays there until an update goes through.
  // What to tell the user; nothing after a restart, and nothing for a run that never heard
  // the logger's class. A --read-info-only run leaves it there too, and says so.
  std::optional<FailureHint> leftInBootloader;
};

// What the session tells its front end, on the thread that drives it.
class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  // An attempt starts: its start line, and the port the name stood for with its adapter
  // (`device` empty when it stood for none).
  virtual void AttemptStarted(const std::string& startText, const AdapterIdentity& adapter,
                              const std::string& device) = 0;
  // A report line that is no notification of the worker.
  virtual void Line(const std::string& text) = 0;
  // The programming begins: the number of records the selected image sends, for a progress bar.
  virtual void ProgrammingStarted(int32_t recordTotal) = 0;
  // A worker notification with its text (empty when the code shows nothing), and a hint when
  // the session has one for it.
  virtual void Notification(int32_t code, int32_t value, const std::string& text,
                            std::chrono::system_clock::time_point at, const FailureHint* hint) = 0;
  // An attempt ended and another follows.
  virtual void AttemptEnded() = 0;
  // The session ended; its record entry was appended (or not) before this.
  virtual void Finished(const SessionOutcome& outcome) = 0;
};

// What the driver does next.
struct SessionStep {
  enum class Kind { AwaitNotification, Pause, Done };
  Kind kind = Kind::AwaitNotification;
  std::chrono::milliseconds pause{0};  // Pause: then Resume(); earlier is fine once a stop is asked for
  int status = 0;                      // Done
};

class UpdateSession {
 public:
  // The workers post to `target`, which must also keep the open failure they tell, for Handle.
  UpdateSession(SessionRequest request, SessionEvents& events, NotificationTarget& target);

  // Starts the first attempt.
  SessionStep Start();
  // One notification of the current attempt's worker, and the last open failure its target kept.
  SessionStep Handle(int32_t code, int32_t value, std::chrono::system_clock::time_point at,
                     const PortOpenFailure& openFailure);
  // After a Pause: the next attempt, or the end when a stop came meanwhile.
  SessionStep Resume();

  bool done() const { return done_; }
  const SessionRequest& request() const { return request_; }

 private:
  void StartAttempt(int32_t cmd);
  SessionStep Repeat(int32_t cmd, std::chrono::milliseconds pause);
  SessionStep Finish(int status);
  // The device the name stood for at the latest attempt, else the name given.
  std::string ShownPort() const;

  SessionRequest request_;
  SessionEvents& events_;
  NotificationTarget& target_;
  UpdateRecordFacts facts_;
  PortResolution resolved_;
  int repeats_ = 0;
  bool openTriedAgain_ = false;
  int32_t nextCmd_ = 0;
  bool forgetStop_ = false;  // at the next attempt's start
  bool inBootloader_ = false;  // the class the logger told last is a bootloader's
  bool done_ = false;
};

}  // namespace vek
