/*
 * Decides when each slot is polled, when a unit is started and when the station ends, as a state
 * machine that opens no port and is handed the time by its caller. Adapter reports, poll answers,
 * progress and unit ends move a slot's phase in runs_ and its visible row in view_.slots; the two
 * lists share one index and must grow together. What follows from them is queued: Next hands out
 * the actions to carry out, TakeEvents the things to report, and NextDue says when Next is worth
 * calling again. The caller must report the outcome of each poll and each started unit, as the
 * slot waits for it.
 */
#include "station/station.h"

#include <algorithm>
#include <utility>

#include "link/evek.h"

namespace vek {

namespace {

constexpr const char* kAlreadyPrefix = "already ";

}  // namespace

Station::Station(StationOptions options, StationClock::time_point start)
    : options_(std::move(options)), start_(start), runs_(options_.slots.size()) {
  // Zero or a negative number counts as 1: the first failure already marks the slot suspect.
  if (options_.suspectAfter < 1) options_.suspectAfter = 1;
  for (const StationSlot& slot : options_.slots) {
    SlotView row;
    row.name = slot.name;
    row.label = slot.label;
    view_.slots.push_back(std::move(row));
  }
}

// Returns the new slot's index, which the other calls take. A slot that appeared starts Absent,
// which keeps it off the Unknown branch of AdapterPresent: that branch would make it Idle at once,
// with no arrival event and no settle time.
int Station::AddSlot(const StationSlot& slot, bool appeared) {
  SlotView row;
  row.name = slot.name;
  row.label = slot.label;
  view_.slots.push_back(std::move(row));
  runs_.emplace_back();
  if (appeared) {
    runs_.back().phase = Phase::Absent;
    view_.slots.back().state = SlotState::Removed;
  }
  return static_cast<int>(runs_.size()) - 1;
}

void Station::Touch(StationClock::time_point now) {
  if (ended_) return;
  // The maximum keeps the shown time from running backwards when a call brings an older `now` than
  // the one before.
  view_.elapsed = std::max(view_.elapsed, std::chrono::duration_cast<std::chrono::milliseconds>(now - start_));
}

// Slot -1 stands for the whole station and carries unit 0. The unit number is copied here, so a
// caller that gives a new one must do so before the event.
void Station::Event(StationEvent::Kind kind, int slot) {
  events_.push_back({kind, slot, slot >= 0 ? runs_[static_cast<size_t>(slot)].unit : 0});
}

int Station::Running() const {
  return static_cast<int>(std::count_if(runs_.begin(), runs_.end(), [](const SlotRun& r) {
    return r.phase == Phase::Running;
  }));
}

// The first report for an Unknown slot only sets the starting point: an adapter already there
// becomes Idle and is polled without an arrival event. After that only a change counts, though a
// repeated report still refreshes the serial number.
void Station::AdapterPresent(int slot, bool present, const std::string& serialNumber, StationClock::time_point now) {
  if (slot < 0 || static_cast<size_t>(slot) >= runs_.size()) return;
  Touch(now);
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  if (present) row.serialNumber = serialNumber;
  if (run.phase == Phase::Unknown) {
    if (present) {
      BecomeIdle(slot, now);
    } else {
      run.phase = Phase::Absent;
      row.state = SlotState::Removed;
    }
    run.present = present;
    return;
  }
  if (present == run.present) return;
  run.present = present;
  if (present) {
    run.phase = Phase::Arriving;
    run.arrivedAt = now;
    run.pollOutstanding = false;
    row.state = SlotState::Waiting;
    Event(StationEvent::Kind::AdapterArrived, slot);
    return;
  }
  // A running unit ends by itself (its port is gone); its end says it.
  if (run.phase == Phase::Running) return;
  // With pollOutstanding cleared, IdentityAnswered drops an answer still on its way, and a retry
  // that waited for that poll lapses with the adapter.
  run.phase = Phase::Absent;
  run.pollOutstanding = false;
  run.arrivalPoll = false;
  run.retryWanted = false;
  row.state = SlotState::Removed;
  Event(StationEvent::Kind::AdapterRemoved, slot);
}

void Station::BecomeIdle(int slot, StationClock::time_point now) {
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  run.phase = Phase::Idle;
  run.retryWanted = false;
  run.nextPollAt = now;
  run.pollOutstanding = false;
  view_.slots[static_cast<size_t>(slot)].state = SlotState::Waiting;
}

// An empty `answer` means the poll ended without a reply; it must be reported too, since the slot
// is not polled again while pollOutstanding is set.
void Station::IdentityAnswered(int slot, const std::optional<IdentityAnswer>& answer, StationClock::time_point now) {
  if (slot < 0 || static_cast<size_t>(slot) >= runs_.size()) return;
  Touch(now);
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  if (!run.pollOutstanding) return;  // asked before the adapter went, or before the end
  run.pollOutstanding = false;
  run.nextPollAt = now + kIdentityPollInterval;
  if (run.retryWanted) {
    run.retryWanted = false;
    // Checked again because the adapter may have gone, or the station stopped, since Retry set the
    // wish. The answer itself is not used.
    if (run.phase == Phase::Ended && !run.lastPassed && run.present && TakingUnits()) {
      RetryUnit(slot);
      return;
    }
  }
  switch (run.phase) {
    case Phase::Arriving:
      if (!run.arrivalPoll || !TakingUnits()) return;
      run.arrivalPoll = false;
      // A logger that does not answer may sit in its bootloader, where the update finds it.
      if (answer) {
        Begin(slot, answer, now);
      } else {
        StartUnit(slot, false);
      }
      return;
    case Phase::Idle:
      if (answer && TakingUnits()) Begin(slot, answer, now);
      return;
    case Phase::Ended:
      if (answer) {
        // Whatever it answers: what a logger tells of its version after an update need not
        // be the image header's words, and a unit updated twice is the fault to avoid.
        run.seenSinceEnd = true;
        run.missed = 0;
        return;
      }
      // A logger that has stayed silent since its update cannot be told from a missing one, so
      // silence counts only after it has answered once.
      if (!run.seenSinceEnd) return;
      // Only misses in a row count: miss, answer, miss leaves the count at 1.
      if (++run.missed < kMissedPollsToGo) return;
      Event(StationEvent::Kind::UnitGone, slot);
      BecomeIdle(slot, now);
      // BecomeIdle makes a poll due at once, but this slot was asked just now, so the next one is
      // put off by the interval.
      run.nextPollAt = now + kIdentityPollInterval;
      return;
    default:
      return;
  }
}

void Station::Begin(int slot, const std::optional<IdentityAnswer>& answer, StationClock::time_point now) {
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  // A logger that already has the image's class and version takes a unit number and counts as
  // passed without a run. It has just answered, so seenSinceEnd starts true and its removal can be
  // noticed from the first missed poll.
  if (options_.skipCurrent && answer && answer->loggerClass == options_.imageClass &&
      answer->version == options_.imageVersion) {
    run.unit = ++unitsGiven_;
    row.state = SlotState::Passed;
    row.version = kAlreadyPrefix + answer->version;
    row.took = std::chrono::milliseconds{0};
    row.reason.clear();
    run.phase = Phase::Ended;
    run.lastPassed = true;
    run.seenSinceEnd = true;
    run.missed = 0;
    run.nextPollAt = now + kIdentityPollInterval;
    Event(StationEvent::Kind::UnitAlreadyCurrent, slot);
    CountPass(slot);
    return;
  }
  StartUnit(slot, false);
}

// Queues the start in pending_ instead of returning it, since it is reached from input calls as
// well as from Next. The phase turns Running here, before the action is handed out, so Next cannot
// end the station over a start not yet delivered. A retry keeps its unit number.
void Station::StartUnit(int slot, bool retry) {
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  if (!retry) run.unit = ++unitsGiven_;
  run.phase = Phase::Running;
  run.pollOutstanding = false;
  run.arrivalPoll = false;
  ShowUpdating(row);
  Event(StationEvent::Kind::UnitStarted, slot);
  pending_.push_back({StationAction::Kind::StartUnit, slot, run.unit, 0});
}

void Station::CountPass(int slot) {
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  ++row.passed;
  ++view_.passed;
  run.failuresInARow = 0;
  row.suspect = false;
  // An `expect` of 0 sets no target. With 3, the third pass raises the event and expectReached_
  // keeps a fourth from raising it again.
  if (options_.expect > 0 && view_.passed >= options_.expect && !expectReached_) {
    expectReached_ = true;
    Event(StationEvent::Kind::ExpectReached, -1);
  }
}

void Station::UnitProgressed(int slot, int percent, int recordsSent, int recordTotal, StationClock::time_point now) {
  if (slot < 0 || static_cast<size_t>(slot) >= runs_.size()) return;
  Touch(now);
  if (runs_[static_cast<size_t>(slot)].phase != Phase::Running) return;
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  row.percent = std::clamp(percent, 0, 100);
  row.recordsSent = std::max(0, recordsSent);
  row.recordTotal = std::max(0, recordTotal);
}

// A second end for the same unit finds the slot no longer Running and is ignored, so no unit is
// counted twice.
void Station::UnitEnded(int slot, const UnitEnd& end, StationClock::time_point now) {
  if (slot < 0 || static_cast<size_t>(slot) >= runs_.size()) return;
  Touch(now);
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  if (run.phase != Phase::Running) return;
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  row.took = end.took;
  if (end.status == 0) {
    row.state = SlotState::Passed;
    row.version = end.version;
    run.lastPassed = true;
    Event(StationEvent::Kind::UnitPassed, slot);
    CountPass(slot);
  } else {
    row.state = SlotState::Failed;
    row.reason = end.reason;
    run.lastPassed = false;
    ++row.failed;
    ++view_.failed;
    Event(StationEvent::Kind::UnitFailed, slot);
    // With suspectAfter at 3, the third failure in a row marks the slot and reports it once; the
    // mark stays until CountPass clears it.
    if (++run.failuresInARow >= options_.suspectAfter && !row.suspect) {
      row.suspect = true;
      Event(StationEvent::Kind::SlotSuspect, slot);
    }
  }
  // The adapter went during the run, when AdapterPresent only noted it. The result is counted and
  // reported first, then the removal.
  if (!run.present) {
    run.phase = Phase::Absent;
    row.state = SlotState::Removed;
    Event(StationEvent::Kind::AdapterRemoved, slot);
    return;
  }
  run.phase = Phase::Ended;
  run.seenSinceEnd = false;
  run.missed = 0;
  run.pollOutstanding = false;
  run.nextPollAt = now + kIdentityPollInterval;
}

// Works in two stages: the first call lets running units finish before Next ends the station, the
// second makes Next ask for their cancellation. Further calls change nothing.
void Station::Stop(StationClock::time_point now) {
  Touch(now);
  if (ended_) return;
  if (!stopping_) {
    stopping_ = true;
    view_.stopping = true;
    Event(StationEvent::Kind::Stopping, -1);
    return;
  }
  if (!cancelling_) {
    cancelling_ = true;
    Event(StationEvent::Kind::Cancelling, -1);
  }
}

void Station::Retry(StationClock::time_point now) {
  Touch(now);
  if (!TakingUnits()) return;
  for (size_t i = 0; i < runs_.size(); ++i) {
    SlotRun& run = runs_[i];
    if (run.phase != Phase::Ended || run.lastPassed || !run.present) continue;
    // Its port is being asked; the update opens it once the poll closed it.
    if (run.pollOutstanding) {
      run.retryWanted = true;
      continue;
    }
    RetryUnit(static_cast<int>(i));
  }
}

void Station::RetryUnit(int slot) {
  // The same unit once more: its failure is taken back, its new end counts instead, so that
  // the counts stay counts of units.
  SlotRun& run = runs_[static_cast<size_t>(slot)];
  SlotView& row = view_.slots[static_cast<size_t>(slot)];
  run.retryWanted = false;
  // Both callers have checked that the slot Ended with a failure, so there is one to take back.
  // With 5 passed and 2 failed, the retry shows 5 and 1 while it runs, then 6 and 1 or again 5 and
  // 2. The suspect mark is left as it is.
  --row.failed;
  --view_.failed;
  run.failuresInARow = std::max(0, run.failuresInARow - 1);
  StartUnit(slot, true);
}

std::vector<StationAction> Station::Next(StationClock::time_point now) {
  Touch(now);
  std::vector<StationAction> actions;
  if (ended_) return actions;
  // Leaves pending_ empty, so that what StartUnit adds in the loop below can be appended
  // afterwards. Starts queued earlier come before CancelUnits, so the cancellation reaches those
  // units as well.
  actions.swap(pending_);
  if (cancelling_ && !cancelSent_ && Running() > 0) {
    cancelSent_ = true;
    actions.push_back({StationAction::Kind::CancelUnits, -1, 0, 0});
  }
  if (TakingUnits()) {
    for (size_t i = 0; i < runs_.size(); ++i) {
      SlotRun& run = runs_[i];
      const int slot = static_cast<int>(i);
      if (run.pollOutstanding) continue;
      // An adapter that arrived at 10.0 s with a settle time of 500 ms is first polled or updated
      // at 10.5 s.
      if (run.phase == Phase::Arriving && !run.arrivalPoll && now >= run.arrivedAt + options_.settle) {
        if (options_.skipCurrent) {
          // Its version decides whether it is updated at all.
          run.arrivalPoll = true;
          run.pollOutstanding = true;
          actions.push_back({StationAction::Kind::PollSlot, slot, 0, 0});
        } else {
          StartUnit(slot, false);
        }
      } else if ((run.phase == Phase::Idle || run.phase == Phase::Ended) && now >= run.nextPollAt) {
        run.pollOutstanding = true;
        actions.push_back({StationAction::Kind::PollSlot, slot, 0, 0});
      }
    }
    for (StationAction& started : pending_) actions.push_back(started);
    pending_.clear();
  }
  // Comes last, so that a unit started in this same call still counts as running and holds the end
  // back.
  if ((stopping_ || expectReached_ || cancelling_) && Running() == 0) {
    actions.push_back({StationAction::Kind::End, -1, 0, EndStatus()});
    ended_ = true;
  }
  return actions;
}

// The order decides: a cancellation outweighs a reached target, and a reached target gives 0 even
// when units failed. Without a target, failures not made good by a retry give 1.
int Station::EndStatus() const {
  if (cancelling_) return err::kCancelled;
  if (expectReached_) return 0;
  // Stopped before the expected count passed.
  if (options_.expect > 0) return err::kCancelled;
  return view_.failed == 0 ? 0 : 1;
}

// The earliest possible time means call Next now; nothing means that only a new input can bring
// work. The conditions mirror those in Next and must change with them, or the caller sleeps past
// work or wakes for none.
std::optional<StationClock::time_point> Station::NextDue() const {
  if (ended_) return std::nullopt;
  if (!pending_.empty() || (cancelling_ && !cancelSent_ && Running() > 0) ||
      ((stopping_ || expectReached_ || cancelling_) && Running() == 0))
    return StationClock::time_point::min();
  if (!TakingUnits()) return std::nullopt;
  std::optional<StationClock::time_point> due;
  const auto consider = [&due](StationClock::time_point at) {
    if (!due || at < *due) due = at;
  };
  for (const SlotRun& run : runs_) {
    // Its next step comes with the answer, not with the time.
    if (run.pollOutstanding) continue;
    if (run.phase == Phase::Arriving && !run.arrivalPoll) consider(run.arrivedAt + options_.settle);
    if (run.phase == Phase::Idle || run.phase == Phase::Ended) consider(run.nextPollAt);
  }
  return due;
}

// Hands each event out once, in the order it happened.
std::vector<StationEvent> Station::TakeEvents() {
  std::vector<StationEvent> taken;
  taken.swap(events_);
  return taken;
}

std::vector<std::string> Station::SuspectLabels() const {
  std::vector<std::string> labels;
  for (const SlotView& row : view_.slots)
    if (row.suspect) labels.push_back(row.label);
  return labels;
}

}  // namespace vek
