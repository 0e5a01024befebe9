// The production station's rules, without any I/O: which slot to ask, which unit to start,
// when a unit has gone, when a slot is suspect, when the station ends. The driver tells it
// what it saw (an adapter there or gone, a logger's answer, a unit's end, a stop, the retry
// key) with the time it saw it, and does what Next() gives. Time comes from the caller, so
// that every rule can be run exactly and fast.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_open_hint.h"
#include "station/station_view.h"

namespace vek {

using StationClock = std::chrono::steady_clock;

// An idle slot asks its logger who it is once a second: a logger connected to a fixture's
// adapter is found within a second, and a slot's port is busy with our frames for only a few
// milliseconds of every second, so a line of sixteen slots stays quiet.
inline constexpr std::chrono::milliseconds kIdentityPollInterval{1000};

// Polls in a row without an answer after which a unit that answered since its end counts as
// gone. One lost to noise on the line must not make the same unit a new one (it would be
// updated twice); a logger that answered once answers every poll, so two misses in a row mean
// it was taken away. Misses before the unit's first answer since its end do not count: a
// logger restarting after its update, or left in its bootloader by a failed one, does not
// answer the identity poll and is still there.
inline constexpr int kMissedPollsToGo = 2;

inline constexpr int kDefaultSuspectAfter = 3;

struct StationSlot {
  std::string name;   // as given
  std::string label;  // as shown
};

struct StationOptions {
  std::vector<StationSlot> slots;
  int expect = 0;  // end once this many units passed; 0: run until stopped
  int suspectAfter = kDefaultSuspectAfter;
  // A logger that already runs the image's class and version counts as passed, untouched.
  bool skipCurrent = false;
  std::string imageClass;    // the image's, for skipCurrent
  std::string imageVersion;  // "V3.26"
  // From an adapter's arrival to the start of its unit: the kernel's node gets its group.
  std::chrono::milliseconds settle = kUdevSettleTime;
};

// What a logger answered to the identity poll.
struct IdentityAnswer {
  std::string loggerClass;
  std::string version;  // "V3.26"
};

// How a unit's update ended.
struct UnitEnd {
  int status = 0;       // the child's exit status; 0: passed
  std::string reason;   // a failure's words
  std::string version;  // a pass: the version the logger runs now
  std::chrono::milliseconds took{0};
};

struct StationAction {
  enum class Kind {
    PollSlot,     // ask `slot`'s logger who it is, then IdentityAnswered
    StartUnit,    // start unit `unit`'s update on `slot`, then UnitEnded
    CancelUnits,  // cancel every running update; each still ends with UnitEnded
    End,          // the station ends with `status`
  };
  Kind kind = Kind::PollSlot;
  int slot = -1;
  int unit = 0;
  int status = 0;
  bool operator==(const StationAction&) const = default;
};

// What happened, for a face that prints one line per event; the row in the view tells the rest.
struct StationEvent {
  enum class Kind {
    AdapterArrived,
    AdapterRemoved,
    UnitStarted,
    UnitPassed,          // the row's version and took
    UnitAlreadyCurrent,  // counted as passed, nothing sent to it
    UnitFailed,          // the row's reason and took
    UnitGone,            // the ended unit was taken away: the slot takes the next
    SlotSuspect,         // the row's last units all failed
    Stopping,            // first stop: running units finish, no new ones
    Cancelling,          // second stop: running units are cancelled
    ExpectReached,       // the expected count passed: running units finish, no new ones
  };
  Kind kind = Kind::UnitStarted;
  int slot = -1;  // -1 for the station's own events
  int unit = 0;
  bool operator==(const StationEvent&) const = default;
};

class Station {
 public:
  Station(StationOptions options, StationClock::time_point start);

  // A slot found while the station runs (every new port, when it takes any port). `appeared`:
  // its adapter came after the start, so its first report is an arrival; else it is how the
  // station found it. Returns its number.
  int AddSlot(const StationSlot& slot, bool appeared);

  // Whether `slot`'s adapter is there now, and its serial number when it tells one. Only a
  // change matters; the first report of a slot is how the station found it, not an arrival.
  void AdapterPresent(int slot, bool present, const std::string& serialNumber, StationClock::time_point now);
  // The answer to a PollSlot, or none within its bounded wait.
  void IdentityAnswered(int slot, const std::optional<IdentityAnswer>& answer, StationClock::time_point now);
  // A running unit's progress, as its update tells it.
  void UnitProgressed(int slot, int percent, int recordsSent, int recordTotal, StationClock::time_point now);
  void UnitEnded(int slot, const UnitEnd& end, StationClock::time_point now);
  // The user's stop (Ctrl-C, SIGTERM): the first lets running units finish, the second cancels them.
  void Stop(StationClock::time_point now);
  // The retry key: every failed unit still connected is updated once more.
  void Retry(StationClock::time_point now);

  // What the driver does now. A PollSlot or StartUnit is given once; the driver answers it.
  std::vector<StationAction> Next(StationClock::time_point now);
  // When Next may have something new without any input; nullopt: only after an input.
  std::optional<StationClock::time_point> NextDue() const;
  // What happened since the last call.
  std::vector<StationEvent> TakeEvents();

  const StationView& view() const { return view_; }
  bool ended() const { return ended_; }
  // Labels of the slots that are suspect now.
  std::vector<std::string> SuspectLabels() const;

 private:
  enum class Phase {
    Unknown,   // not reported yet
    Absent,    // the adapter is not there
    Arriving,  // just appeared: its unit starts after the settle time
    Idle,      // there, no unit: its logger is polled
    Running,   // a unit's update runs
    Ended,     // the unit ended and is still connected
  };
  struct SlotRun {
    Phase phase = Phase::Unknown;
    bool present = false;
    StationClock::time_point arrivedAt{};
    StationClock::time_point nextPollAt{};
    bool pollOutstanding = false;
    bool arrivalPoll = false;    // the poll after an arrival, with skipCurrent
    bool seenSinceEnd = false;   // Ended: the unit answered a poll since its end
    int missed = 0;              // Ended: polls in a row without an answer, once seen
    int failuresInARow = 0;
    int unit = 0;                // the current or last unit's number
    bool retryWanted = false;    // the retry key came while its poll was out: after the answer
    bool lastPassed = false;
  };

  bool TakingUnits() const { return !stopping_ && !expectReached_ && !ended_; }
  void Touch(StationClock::time_point now);
  // The unit that answered on an idle slot: counted as current, or started.
  void Begin(int slot, const std::optional<IdentityAnswer>& answer, StationClock::time_point now);
  void StartUnit(int slot, bool retry);
  void RetryUnit(int slot);
  void CountPass(int slot);
  void BecomeIdle(int slot, StationClock::time_point now);
  void Event(StationEvent::Kind kind, int slot);
  int Running() const;
  int EndStatus() const;

  StationOptions options_;
  StationClock::time_point start_;
  StationView view_;
  std::vector<SlotRun> runs_;
  std::vector<StationAction> pending_;
  std::vector<StationEvent> events_;
  int unitsGiven_ = 0;
  bool stopping_ = false;
  bool cancelling_ = false;
  bool cancelSent_ = false;
  bool expectReached_ = false;
  bool ended_ = false;
};

}  // namespace vek
