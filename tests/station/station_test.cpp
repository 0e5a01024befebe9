// The station's rules run on a clock of the test's own: a script of what the driver sees
// (adapters, loggers that answer or not, units that end, stops, the retry key) against the
// actions the station asks for and the view it keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/station.h"

namespace vek {
namespace {

using std::chrono::milliseconds;

// One thing the driver sees, at `at` ms after the start.
struct Step {
  // Present and Gone are reported to the station directly; Answers and Silent change only what the
  // script's logger would say, so the station learns of them at its next poll. Wait brings nothing
  // but the passing of time, which lets a script run the clock past its last event.
  enum class Kind { Present, Gone, Answers, Silent, Passes, Fails, Stop, Retry, Wait };
  // Counted from the start, not from the step before. Steps must be listed in time order, since
  // the step's own time is what the station is told; steps with the same time are applied in list
  // order.
  int at = 0;
  Kind kind = Kind::Wait;
  int slot = 0;
  std::string text;  // Answers: the version (class "VEK720"); Passes: the version; Fails: the reason
};

Step Present(int at, int slot) { return {at, Step::Kind::Present, slot, {}}; }
Step Gone(int at, int slot) { return {at, Step::Kind::Gone, slot, {}}; }
// The default is older than the image version set in Slots, and the default of Passes equals it,
// so a plain Answers then Passes reads as an update that took.
Step Answers(int at, int slot, std::string version = "V3.20") { return {at, Step::Kind::Answers, slot, version}; }
Step Silent(int at, int slot) { return {at, Step::Kind::Silent, slot, {}}; }
Step Passes(int at, int slot, std::string version = "V3.26") { return {at, Step::Kind::Passes, slot, version}; }
Step Fails(int at, int slot, std::string reason = "no answer") { return {at, Step::Kind::Fails, slot, reason}; }
Step Stop(int at) { return {at, Step::Kind::Stop, 0, {}}; }
Step Retry(int at) { return {at, Step::Kind::Retry, 0, {}}; }
Step Wait(int at) { return {at, Step::Kind::Wait, 0, {}}; }

// Runs the station as its driver would: every action it asks for at the moment it is due, a
// poll answered at once by what the slot's logger answers then. Logs "T start S #N",
// "T cancel", "T end X", and with `polls` "T poll S".
class StationScript {
 public:
  // The station is given the same start moment that At counts from, so the times in the log and in
  // the steps share one zero.
  explicit StationScript(StationOptions options, bool polls = false)
      : station_(std::move(options), Start()), polls_(polls) {}

  // An hour past the clock's epoch, so a default-constructed time point is well before anything in
  // a script.
  static StationClock::time_point Start() { return StationClock::time_point{} + std::chrono::hours(1); }
  static StationClock::time_point At(int ms) { return Start() + milliseconds(ms); }

  // For each step, first everything due up to its time is done with the old facts, then the step
  // is applied, then the station's reaction is collected at that same time. Run may be called
  // again to go on from where the script stands; the log it returns is the whole one since
  // construction, not just the new part.
  std::vector<std::string> Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      Advance(step.at);
      Apply(step);
      Act(step.at);
    }
    return log_;
  }

  // For calls the steps have no kind for, such as UnitProgressed. What the station asks for after
  // such a call is not collected until the next Run.
  Station& station() { return station_; }
  const SlotView& row(int slot) const { return station_.view().slots.at(static_cast<size_t>(slot)); }
  // Takes the events out of the station, so a second call gives just what happened since the
  // first.
  std::vector<StationEvent> events() { return station_.TakeEvents(); }

 private:
  // Jumps from one due time to the next instead of ticking, asking anew after each since acting
  // can set a later one. A script of 120 s with a poll a second takes about 120 turns, far below
  // the guard.
  void Advance(int until) {
    for (int guard = 0; guard < 100000; ++guard) {
      const std::optional<StationClock::time_point> due = station_.NextDue();
      // Something due exactly at the step's time still happens before the step. With Answers at
      // 40000 and a poll due at 40000, that poll finds the logger silent, and the one at 41000 is
      // the first to see the answer.
      if (!due || *due > At(until)) return;
      // A due time already past is acted on now, since the script's clock must not run backwards.
      const int at = std::max(now_, static_cast<int>(std::chrono::duration_cast<milliseconds>(*due - Start()).count()));
      Act(at);
    }
    // Records a failure and lets the test go on, where an endless loop would hang the whole test
    // program.
    ADD_FAILURE() << "the station asks for something again and again without any input";
  }

  // Asks until the station has nothing more to do at this moment, because answering a poll can
  // bring a new action at once: "4000 poll 0" is followed by "4000 start 0 #1" without the clock
  // moving.
  void Act(int at) {
    now_ = std::max(now_, at);
    for (int guard = 0; guard < 1000; ++guard) {
      const std::vector<StationAction> actions = station_.Next(At(now_));
      if (actions.empty()) return;
      for (const StationAction& a : actions) {
        const std::string t = std::to_string(now_) + " ";
        switch (a.kind) {
          // A slot that was never given an answer and one set to silent both yield an empty
          // answer. The class is fixed to the one Slots gives the image, so a test of another
          // class has to drive a bare Station.
          case StationAction::Kind::PollSlot: {
            if (polls_) log_.push_back(t + "poll " + std::to_string(a.slot));
            const auto answer = answers_.find(a.slot);
            std::optional<IdentityAnswer> given;
            if (answer != answers_.end() && answer->second) given = IdentityAnswer{"VEK720", *answer->second};
            station_.IdentityAnswered(a.slot, given, At(now_));
            break;
          }
          // Starting just notes the time; the unit then runs until a Passes or Fails step ends it.
          case StationAction::Kind::StartUnit:
            log_.push_back(t + "start " + std::to_string(a.slot) + " #" + std::to_string(a.unit));
            startedAt_[a.slot] = now_;
            break;
          // Cancelling ends nothing by itself. The script must still give a Fails step for each
          // running unit, as a real one takes time to wind down: a cancel at 6000 with the last
          // unit ending at 7100 gives "7100 end 20".
          case StationAction::Kind::CancelUnits:
            log_.push_back(t + "cancel");
            break;
          case StationAction::Kind::End:
            log_.push_back(t + "end " + std::to_string(a.status));
            break;
        }
      }
    }
    ADD_FAILURE() << "the station gives actions without end at " << now_;
  }

  // Changes the facts or tells the station of them, but collects no actions; Run calls Act right
  // after for that.
  void Apply(const Step& s) {
    const auto now = At(s.at);
    switch (s.kind) {
      case Step::Kind::Present:
        // The serial number is made from the slot, "A0" for slot 0, so that a test can find it in
        // the view.
        station_.AdapterPresent(s.slot, true, "A" + std::to_string(s.slot), now);
        break;
      case Step::Kind::Gone:
        // The logger leaves with its adapter. After a later Present the slot stays silent until
        // another Answers step, and must not answer with the version of the unit before.
        answers_[s.slot] = std::nullopt;
        station_.AdapterPresent(s.slot, false, {}, now);
        break;
      case Step::Kind::Answers:
        // Not told to the station here: an answer set at 3100 is seen at the poll of 4000.
        answers_[s.slot] = s.text;
        break;
      case Step::Kind::Silent:
        answers_[s.slot] = std::nullopt;
        break;
      case Step::Kind::Passes:
      case Step::Kind::Fails: {
        UnitEnd end;
        const bool passed = s.kind == Step::Kind::Passes;
        end.status = passed ? 0 : 30;
        (passed ? end.version : end.reason) = s.text;
        // Measured from the latest start on this slot, so a retry counts its own run alone:
        // started again at 25000 and passed at 50000 gives 25000 ms.
        end.took = milliseconds(s.at - startedAt_[s.slot]);
        // The logger restarts into what it was given, and answers with it.
        if (passed && answers_[s.slot]) answers_[s.slot] = s.text;
        station_.UnitEnded(s.slot, end, now);
        break;
      }
      case Step::Kind::Stop:
        station_.Stop(now);
        break;
      case Step::Kind::Retry:
        station_.Retry(now);
        break;
      // Nothing to apply; Advance has already moved the clock here.
      case Step::Kind::Wait:
        break;
    }
  }

  Station station_;
  // Off unless asked for, since a poll each second would bury the starts and ends that most tests
  // compare.
  bool polls_;
  // Milliseconds since the start at which the station was last asked; it never decreases.
  int now_ = 0;
  // What each slot's logger would say if polled now. An empty value or no entry means silence, and
  // a pass leaves a silent logger silent.
  std::map<int, std::optional<std::string>> answers_;
  std::map<int, int> startedAt_;
  std::vector<std::string> log_;
};

// Options shared by the tests: a settle time of 2000 ms, which is why an adapter arriving at 500
// starts its unit at 2500, and an image of class VEK720, version V3.26. Tests of the expected
// count, the suspect limit or skipping set those options on top.
StationOptions Slots(int count) {
  StationOptions options;
  for (int i = 0; i < count; ++i) options.slots.push_back({"/dev/ttyUSB" + std::to_string(i), "B" + std::to_string(i)});
  options.settle = milliseconds(2000);
  options.imageClass = "VEK720";
  options.imageVersion = "V3.26";
  return options;
}

struct ScriptCase {
  const char* what;
  std::vector<Step> steps;
  // The exact log, in order; an empty one means that nothing may start.
  std::vector<std::string> log;
};

// GoogleTest finds this overload by the argument's type and names the case by its description in a
// failure message, instead of dumping the object's bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.what; }

// A slot is reported gone at the start (the first report), then the adapter comes.
std::vector<Step> Absent(std::vector<Step> then, int slots = 1) {
  std::vector<Step> steps;
  // The first report decides how a slot is treated. One first reported present counts as already
  // connected: it is polled and starts as soon as its logger answers. One first reported gone
  // makes the later Present an arrival, which starts after the settle time even if the logger is
  // silent.
  for (int s = 0; s < slots; ++s) steps.push_back(Gone(0, s));
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

class ArrivalAndGoing : public ::testing::TestWithParam<ScriptCase> {};

// The whole log is compared, so a start too many fails the case just as a missing or late one
// does.
TEST_P(ArrivalAndGoing, StartsEachUnitOnceAndOnlyAfterItCame) {
  StationScript script(Slots(2));
  EXPECT_THAT(script.Run(GetParam().steps), ::testing::ElementsAreArray(GetParam().log));
}

// The pair at 2499 and 2500 pins the settle time to the millisecond. The missed-poll cases rest on
// polls at whole seconds after the pass: silence from 31500 misses 32000 and 33000, two in a row,
// and the unit is gone. In the noise case 33000 and 35000 are missed but 34000 is answered, so the
// misses do not add up.
INSTANTIATE_TEST_SUITE_P(
    Station, ArrivalAndGoing,
    ::testing::Values(
        ScriptCase{"an adapter that appears starts its unit after the settle time, not before",
                   Absent({Present(500, 0), Wait(2499)}, 2), {}},
        ScriptCase{"the settle time counts from the arrival", Absent({Present(500, 0), Wait(2500)}, 2),
                   {"2500 start 0 #1"}},
        ScriptCase{"a unit that passed and stays connected is never updated again",
                   Absent({Answers(0, 0, "V3.20"), Present(0, 0), Passes(30000, 0), Answers(31000, 0, "V3.26"),
                           Wait(120000)}),
                   {"2000 start 0 #1"}},
        ScriptCase{"the adapter removed after a pass and plugged again brings the next unit",
                   Absent({Present(0, 0), Passes(30000, 0), Gone(40000, 0), Present(50000, 0), Wait(60000)}),
                   {"2000 start 0 #1", "52000 start 0 #2"}},
        ScriptCase{"a logger that stops answering on a fixture is gone after two missed polls, and the next "
                   "one that answers is updated",
                   {Answers(0, 0), Present(0, 0), Silent(10, 0), Answers(50, 0, "V3.20"), Passes(30000, 0),
                    Answers(30001, 0, "V3.26"), Silent(31500, 0), Answers(40000, 0, "V3.20"), Wait(50000)},
                   {"0 start 0 #1", "41000 start 0 #2"}},
        ScriptCase{"one missed poll between answers is noise, not a new unit",
                   {Answers(0, 0), Present(0, 0), Passes(30000, 0), Answers(30001, 0, "V3.26"), Silent(32500, 0),
                    Answers(33500, 0, "V3.26"), Silent(34500, 0), Answers(35500, 0, "V3.26"), Wait(60000)},
                   {"0 start 0 #1"}},
        ScriptCase{"polls missed while the logger restarts after its update, before its first answer, do not "
                   "make it gone",
                   {Answers(0, 0), Present(0, 0), Silent(1, 0), Passes(30000, 0), Wait(40000),
                    Answers(40000, 0, "V3.26"), Wait(60000)},
                   {"0 start 0 #1"}},
        ScriptCase{"a passed unit that goes on answering with its old version is still not updated again",
                   {Answers(0, 0, "V3.20"), Present(0, 0), Passes(30000, 0), Answers(30001, 0, "V3.20"),
                    Wait(60000)},
                   {"0 start 0 #1"}},
        ScriptCase{"a fixture's idle slot starts as soon as its logger begins to answer",
                   {Present(0, 0), Present(0, 1), Wait(5000), Answers(5200, 1), Wait(7000)},
                   {"6000 start 1 #1"}},
        ScriptCase{"an adapter pulled during the settle time starts nothing",
                   Absent({Present(500, 0), Gone(1500, 0), Wait(10000)}), {}}));

// The answer set at 3100 waits for the poll at 4000, which starts the unit in the same
// millisecond. No poll is logged while the unit runs to 10000, and the next comes one second after
// its end.
TEST(Station, PollsAnIdleSlotOnceASecondAndAnUpdatingOneNever) {
  StationScript script(Slots(1), true);
  EXPECT_THAT(script.Run({Present(0, 0), Wait(2999), Answers(3100, 0), Passes(10000, 0), Answers(10000, 0, "V3.26"),
                          Wait(12000)}),
              ::testing::ElementsAre("0 poll 0", "1000 poll 0", "2000 poll 0", "3000 poll 0", "4000 poll 0",
                                     "4000 start 0 #1", "11000 poll 0", "12000 poll 0"));
}

class FailedUnits : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(FailedUnits, StayFailedUntilRetriedOrReplaced) {
  StationScript script(Slots(2));
  EXPECT_THAT(script.Run(GetParam().steps), ::testing::ElementsAreArray(GetParam().log));
}

// The unit number tells the two ways out of a failure apart: a retry runs #1 again, while removal
// and return gives #2. That second start comes at 24000, 2000 ms after the return at 22000,
// although the first began at 0, because the slot had by then been reported gone. Silence does not
// free a failed slot: the unit that stops answering at 1 is still the same one at 60000.
INSTANTIATE_TEST_SUITE_P(
    Station, FailedUnits,
    ::testing::Values(
        ScriptCase{"a failed unit left connected is not updated again by itself",
                   {Answers(0, 0), Present(0, 0), Fails(20000, 0), Wait(120000)}, {"0 start 0 #1"}},
        ScriptCase{"a failed unit in its bootloader, silent, is not taken for gone",
                   {Answers(0, 0), Present(0, 0), Silent(1, 0), Fails(20000, 0), Wait(30000),
                    Answers(30000, 0), Wait(60000)},
                   {"0 start 0 #1"}},
        ScriptCase{"the retry key updates the failed unit once more, as the same unit",
                   {Answers(0, 0), Present(0, 0), Fails(20000, 0), Retry(25000), Passes(50000, 0), Wait(60000)},
                   {"0 start 0 #1", "25000 start 0 #1"}},
        ScriptCase{"the retry key leaves passed and removed units alone",
                   {Answers(0, 0), Present(0, 0), Answers(0, 1), Present(0, 1), Passes(20000, 0), Fails(20000, 1),
                    Gone(21000, 1), Retry(25000), Wait(30000)},
                   {"0 start 0 #1", "0 start 1 #2"}},
        ScriptCase{"a failed unit removed and connected again is a new unit",
                   {Answers(0, 0), Present(0, 0), Fails(20000, 0), Gone(21000, 0), Present(22000, 0),
                    Wait(30000)},
                   {"0 start 0 #1", "24000 start 0 #2"}}));

// The script is run in two parts to look at the counts in between: the failure is taken back as
// soon as the retry starts, and the pass then counts the unit once. The time shown is that of the
// second run.
TEST(Station, RetryCountsTheUnitOnceWhateverItsRunsWere) {
  StationScript script(Slots(1));
  script.Run({Answers(0, 0), Present(0, 0), Fails(20000, 0), Retry(25000)});
  EXPECT_EQ(script.row(0).failed, 0);
  EXPECT_EQ(script.row(0).state, SlotState::Updating);
  script.Run({Passes(50000, 0)});
  EXPECT_EQ(script.row(0).passed, 1);
  EXPECT_EQ(script.row(0).failed, 0);
  EXPECT_EQ(script.station().view().passed, 1);
  EXPECT_EQ(script.station().view().failed, 0);
  EXPECT_EQ(script.row(0).version, "V3.26");
  EXPECT_EQ(script.row(0).took, milliseconds(25000));
}

// Units of one slot: each arrives, ends as `ends` says ('p' passed, 'f' failed) and is removed.
std::vector<Step> UnitsOnSlot(const std::string& ends) {
  // Reported gone first, so that each Present, the first included, is an arrival.
  std::vector<Step> steps{Gone(0, 0)};
  int t = 1000;
  for (const char end : ends) {
    // With t = 1000 the adapter comes at 1000, its unit starts at 3000 after the settle time, ends
    // at 11000 and is pulled at 12000; the next one comes at 21000. The end must stay later than
    // the settle time, or it would reach a unit not yet started.
    steps.push_back(Present(t, 0));
    steps.push_back(end == 'p' ? Passes(t + 10000, 0) : Fails(t + 10000, 0));
    steps.push_back(Gone(t + 11000, 0));
    t += 20000;
  }
  return steps;
}

struct SuspectCase {
  const char* ends;
  int suspectAfter;
  // The flag as it stands after the last unit, while the event count covers the whole run; a slot
  // that recovered has an event but no flag.
  bool suspect;
  int suspectEvents;
};

void PrintTo(const SuspectCase& c, std::ostream* os) { *os << c.ends << " after " << c.suspectAfter; }

class Suspect : public ::testing::TestWithParam<SuspectCase> {};

// Follows one slot through a row of units and checks both the flag in the view and how often the
// station announced it.
TEST_P(Suspect, AfterKFailuresInARowAndTheSlotGoesOnWorking) {
  StationOptions options = Slots(1);
  options.suspectAfter = GetParam().suspectAfter;
  StationScript script(options);
  const std::string ends = GetParam().ends;
  const std::vector<std::string> log = script.Run(UnitsOnSlot(ends));
  // Without a stop or an expected count the log holds nothing but starts, so its length is the
  // number of units started.
  EXPECT_EQ(log.size(), ends.size()) << "every unit is started, suspect or not";
  EXPECT_EQ(script.row(0).suspect, GetParam().suspect);
  int events = 0;
  for (const StationEvent& e : script.events()) events += e.kind == StationEvent::Kind::SlotSuspect;
  EXPECT_EQ(events, GetParam().suspectEvents);
}

// A pass clears both the row of failures and the flag. "ffffp" with a limit of 3 raises one event
// at the third failure, none at the fourth, and ends unflagged; "fffpfff" reaches the limit twice
// and gives two events; "ffpff" has four failures but never three in a row.
INSTANTIATE_TEST_SUITE_P(Station, Suspect,
                         ::testing::Values(SuspectCase{"ff", 3, false, 0}, SuspectCase{"fff", 3, true, 1},
                                           SuspectCase{"ffffp", 3, false, 1}, SuspectCase{"ffpff", 3, false, 0},
                                           SuspectCase{"ffpfff", 3, true, 1}, SuspectCase{"fffpfff", 3, true, 2},
                                           SuspectCase{"f", 1, true, 1}, SuspectCase{"pppp", 1, false, 0},
                                           SuspectCase{"ffff", 5, false, 0}));

// Three failures between two passes: neither the pass that ends the row nor the removal of each
// unit resets the totals, in the row or for the station.
TEST(Station, SuspectSlotKeepsItsCounts) {
  StationScript script(Slots(1));
  script.Run(UnitsOnSlot("pfffp"));
  EXPECT_EQ(script.row(0).passed, 2);
  EXPECT_EQ(script.row(0).failed, 3);
  EXPECT_EQ(script.station().view().passed, 2);
  EXPECT_EQ(script.station().view().failed, 3);
  EXPECT_EQ(script.row(0).state, SlotState::Removed);
}

struct EndCase {
  const char* what;
  // Zero means no expected count: the station then runs until it is stopped.
  int expect;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class Ending : public ::testing::TestWithParam<EndCase> {};

// Besides the log, the station must regard itself as ended once the script is through.
TEST_P(Ending, ByTheExpectedCountOrTheStops) {
  StationOptions options = Slots(2);
  options.expect = GetParam().expect;
  StationScript script(options);
  EXPECT_THAT(script.Run(GetParam().steps), ::testing::ElementsAreArray(GetParam().log));
  EXPECT_TRUE(script.station().ended());
}

// The end waits for units still running: with one expected, the pass at 10000 reaches the count,
// yet the end comes at 20000 with slot 1's unit, whose failure does not change the 0. A single
// stop gives 0 or, after failures, 1; a stop short of the expected count, or a second stop with
// units running, gives 20.
INSTANTIATE_TEST_SUITE_P(
    Station, Ending,
    ::testing::Values(
        EndCase{"--expect 2 ends with 0 once two passed, failures aside",
                2,
                Absent({Present(0, 0), Passes(10000, 0), Gone(11000, 0), Present(12000, 0), Fails(20000, 0),
                        Gone(21000, 0), Present(22000, 0), Passes(30000, 0)}),
                {"2000 start 0 #1", "14000 start 0 #2", "24000 start 0 #3", "30000 end 0"}},
        EndCase{"at the expected count the running unit finishes first and no new one starts",
                1,
                Absent({Present(0, 0), Present(1000, 1), Passes(10000, 0), Present(12000, 0), Fails(20000, 1)}, 2),
                {"2000 start 0 #1", "3000 start 1 #2", "20000 end 0"}},
        EndCase{"the first stop lets the running unit finish, starts no new one, ends with 0 without failures",
                0,
                Absent({Present(0, 0), Stop(5000), Present(6000, 1), Passes(10000, 0)}, 2),
                {"2000 start 0 #1", "10000 end 0"}},
        EndCase{"the first stop with an idle station ends at once", 0, Absent({Stop(5000)}, 2), {"5000 end 0"}},
        EndCase{"a station stopped after failures ends with 1", 0,
                Absent({Present(0, 0), Fails(10000, 0), Stop(11000)}), {"2000 start 0 #1", "11000 end 1"}},
        EndCase{"a stop before the expected count ends with 20", 3,
                Absent({Present(0, 0), Passes(10000, 0), Stop(11000)}), {"2000 start 0 #1", "11000 end 20"}},
        EndCase{"the second stop cancels the running units and ends with 20 when they ended",
                0,
                Absent({Present(0, 0), Present(0, 1), Stop(5000), Stop(6000), Wait(6500), Fails(7000, 0),
                        Fails(7100, 1)},
                       2),
                {"2000 start 0 #1", "2000 start 1 #2", "6000 cancel", "7100 end 20"}},
        EndCase{"a third stop asks nothing more", 0,
                Absent({Present(0, 0), Stop(5000), Stop(6000), Stop(6100), Fails(7000, 0)}),
                {"2000 start 0 #1", "6000 cancel", "7000 end 20"}}));

// Drives the station by hand, because StationScript answers a poll at once and this case needs one
// left open, from 10000 to 10200.
TEST(Station, RetryWhileTheSlotIsPolledWaitsForThePollToCloseThePort) {
  Station station(Slots(1), StationScript::Start());
  using A = StationAction;
  station.AdapterPresent(0, true, "A0", StationScript::At(0));
  ASSERT_THAT(station.Next(StationScript::At(0)), ::testing::ElementsAre(A{A::Kind::PollSlot, 0, 0, 0}));
  station.IdentityAnswered(0, IdentityAnswer{"VEK720", "V3.20"}, StationScript::At(0));
  ASSERT_THAT(station.Next(StationScript::At(0)), ::testing::ElementsAre(A{A::Kind::StartUnit, 0, 1, 0}));
  station.UnitEnded(0, UnitEnd{30, "no answer", "", milliseconds(9000)}, StationScript::At(9000));
  ASSERT_THAT(station.Next(StationScript::At(10000)), ::testing::ElementsAre(A{A::Kind::PollSlot, 0, 0, 0}));
  station.Retry(StationScript::At(10050));
  EXPECT_THAT(station.Next(StationScript::At(10050)), ::testing::IsEmpty()) << "the poll still has the port";
  // Even an empty answer closes the poll. The retry asked for at 10050 has been kept and starts
  // now, as unit 1 again.
  station.IdentityAnswered(0, std::nullopt, StationScript::At(10200));
  EXPECT_THAT(station.Next(StationScript::At(10200)), ::testing::ElementsAre(A{A::Kind::StartUnit, 0, 1, 0}));
}

// Slot 1's unit keeps the station open after the stop, so the retry at 6500 comes while it still
// runs. Slot 0 stays failed, and that failure makes the final status 1.
TEST(Station, RetryAfterTheStopStartsNothing) {
  StationScript script(Slots(2));
  EXPECT_THAT(script.Run({Answers(0, 0), Present(0, 0), Answers(0, 1), Present(0, 1), Fails(5000, 0), Stop(6000),
                          Retry(6500), Passes(9000, 1)}),
              ::testing::ElementsAre("0 start 0 #1", "0 start 1 #2", "9000 end 1"));
}

struct SkipCase {
  const char* what;
  bool skipCurrent;
  std::vector<Step> steps;
  std::vector<std::string> log;
  SlotState state;
  // The text in the view; a skipped unit shows "already" before its version, and a unit still
  // updating shows none.
  std::string version;
  int passed;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.what; }

class SkipCurrent : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipCurrent, CountsALoggerOnTheImagesVersionAsPassedUntouched) {
  StationOptions options = Slots(1);
  options.skipCurrent = GetParam().skipCurrent;
  StationScript script(options);
  EXPECT_THAT(script.Run(GetParam().steps), ::testing::ElementsAreArray(GetParam().log));
  EXPECT_EQ(script.row(0).state, GetParam().state);
  EXPECT_EQ(script.row(0).version, GetParam().version);
  EXPECT_EQ(script.row(0).passed, GetParam().passed);
}

// A skipped unit still takes a number and a place in the passed count. In the last case the
// current logger is #1 without a start in the log; it misses the polls at 4000 and 5000 and is
// gone, and the older one, first heard at 11000, starts as #2 with the count still at 1.
INSTANTIATE_TEST_SUITE_P(
    Station, SkipCurrent,
    ::testing::Values(
        SkipCase{"on a fixture", true, {Answers(0, 0, "V3.26"), Present(0, 0), Wait(10000)}, {},
                 SlotState::Passed, "already V3.26", 1},
        SkipCase{"on arrival", true, Absent({Present(100, 0), Answers(100, 0, "V3.26"), Wait(10000)}), {},
                 SlotState::Passed, "already V3.26", 1},
        SkipCase{"an older version is updated", true, {Answers(0, 0, "V3.20"), Present(0, 0), Wait(100)},
                 {"0 start 0 #1"}, SlotState::Updating, "", 0},
        SkipCase{"a silent logger on arrival is updated all the same (its bootloader may be what is there)", true,
                 Absent({Present(100, 0), Wait(3000)}), {"2100 start 0 #1"}, SlotState::Updating, "", 0},
        SkipCase{"without the option the current version is updated too", false,
                 {Answers(0, 0, "V3.26"), Present(0, 0), Wait(100)}, {"0 start 0 #1"}, SlotState::Updating, "", 0},
        SkipCase{"a current unit counted stays counted once while connected", true,
                 {Answers(0, 0, "V3.26"), Present(0, 0), Wait(60000)}, {}, SlotState::Passed, "already V3.26", 1},
        SkipCase{"the next unit after a current one is updated", true,
                 {Answers(0, 0, "V3.26"), Present(0, 0), Silent(3500, 0), Answers(10000, 0, "V3.20"), Wait(11000)},
                 {"11000 start 0 #2"}, SlotState::Updating, "", 1}));

// The version matches the image but the class does not, so the unit is started, not counted as
// passed.
TEST(Station, SkipCurrentNeedsTheImagesClassToo) {
  StationOptions options = Slots(1);
  options.skipCurrent = true;
  Station station(options, StationScript::Start());
  station.AdapterPresent(0, true, "A0", StationScript::At(0));
  ASSERT_THAT(station.Next(StationScript::At(0)),
              ::testing::ElementsAre(StationAction{StationAction::Kind::PollSlot, 0, 0, 0}));
  station.IdentityAnswered(0, IdentityAnswer{"VEK710", "V3.26"}, StationScript::At(10));
  EXPECT_THAT(station.Next(StationScript::At(10)),
              ::testing::ElementsAre(StationAction{StationAction::Kind::StartUnit, 0, 1, 0}));
}

// The first report of an absent adapter gives no event. An arrival carries unit 0, as no unit
// exists yet, while the removal carries the number of the unit that was on the slot.
TEST(Station, EventsTellWhatHappenedInOrder) {
  StationScript script(Slots(1));
  script.Run(Absent({Present(0, 0), Fails(5000, 0), Gone(6000, 0)}));
  using K = StationEvent::Kind;
  EXPECT_THAT(script.events(), ::testing::ElementsAre(StationEvent{K::AdapterArrived, 0, 0},
                                                      StationEvent{K::UnitStarted, 0, 1},
                                                      StationEvent{K::UnitFailed, 0, 1},
                                                      StationEvent{K::AdapterRemoved, 0, 1}));
  script.Run({Stop(7000)});
  // The earlier events are not given again. A stop concerns the station as a whole, hence slot -1.
  EXPECT_THAT(script.events(), ::testing::ElementsAre(StationEvent{K::Stopping, -1, 0}));
}

// Run is called in pieces so that the view can be read between them. The first piece ends at 0,
// inside the settle time, so slot 0 is still waiting; by 3000 its unit, started at 2000, is
// running and can report progress.
TEST(Station, ViewFollowsTheUnitAndTheClock) {
  StationScript script(Slots(2));
  script.Run(Absent({Present(0, 0)}, 2));
  EXPECT_EQ(script.row(0).serialNumber, "A0");
  EXPECT_EQ(script.row(0).state, SlotState::Waiting);
  EXPECT_EQ(script.row(1).state, SlotState::Removed);
  script.Run({Wait(3000)});
  script.station().UnitProgressed(0, 41, 120, 300, StationScript::At(3000));
  EXPECT_EQ(script.row(0).state, SlotState::Updating);
  EXPECT_EQ(script.row(0).percent, 41);
  EXPECT_EQ(script.row(0).recordsSent, 120);
  EXPECT_EQ(script.row(0).recordTotal, 300);
  // Slot 1 was reported absent and has no unit, so this report must leave its row as it was.
  script.station().UnitProgressed(1, 50, 1, 2, StationScript::At(3000));
  EXPECT_EQ(script.row(1).percent, 0) << "progress of a slot that runs no unit";
  script.Run({Fails(40000, 0, "echo differs")});
  EXPECT_EQ(script.row(0).state, SlotState::Failed);
  EXPECT_EQ(script.row(0).reason, "echo differs");
  // From the start at 2000 to the failure at 40000; the elapsed time below counts from the
  // station's own start instead.
  EXPECT_EQ(script.row(0).took, milliseconds(38000));
  EXPECT_EQ(script.station().view().elapsed, milliseconds(40000));
  EXPECT_FALSE(script.station().view().stopping);
  script.Run({Stop(41000)});
  EXPECT_TRUE(script.station().view().stopping);
}

// The station begins with no slots. Both new ones are reported present at the same moment, so the
// flag given to AddSlot alone makes the first an arrival that must settle and the second a slot to
// poll at once.
TEST(Station, SlotFoundLaterArrivesWhenItAppearedAndIsPolledWhenItWasThere) {
  Station station(Slots(0), StationScript::Start());
  const int appeared = station.AddSlot({"/dev/ttyACM0", "ttyACM0"}, true);
  const int there = station.AddSlot({"/dev/ttyACM1", "ttyACM1"}, false);
  ASSERT_EQ(appeared, 0);
  ASSERT_EQ(there, 1);
  station.AdapterPresent(appeared, true, {}, StationScript::At(0));
  station.AdapterPresent(there, true, {}, StationScript::At(0));
  EXPECT_THAT(station.Next(StationScript::At(0)),
              ::testing::ElementsAre(StationAction{StationAction::Kind::PollSlot, 1, 0, 0}));
  station.IdentityAnswered(1, std::nullopt, StationScript::At(0));
  // Two seconds on, slot 0 has settled and starts without having been polled. Slot 1, silent so
  // far, gets a single poll, although more than one second has gone by.
  EXPECT_THAT(station.Next(StationScript::At(2000)),
              ::testing::ElementsAre(StationAction{StationAction::Kind::PollSlot, 1, 0, 0},
                                     StationAction{StationAction::Kind::StartUnit, 0, 1, 0}));
  EXPECT_EQ(station.view().slots.size(), 2u);
  EXPECT_EQ(station.view().slots[0].label, "ttyACM0");
}

}  // namespace
}  // namespace vek
