// The update session with workers that only post what a script says: the repeats and their
// pauses under each front end's policy, the stop before a repeat, the name resolved at every
// attempt, the permission retry after a device's arrival, and the run's record entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_outcome.h"
#include "app/update_record_file.h"
#include "firmware/catalogue.h"
#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"
#include "ports/port_open_hint.h"
#include "session/session_run.h"
#include "session/update_session.h"

namespace vek {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// One scripted attempt: what its worker posts, and whether a stop is asked for while it runs.
struct Attempt {
  int32_t code = note::kSuccess;
  int32_t value = 0;
  bool stopDuring = false;
  std::vector<std::pair<int32_t, int32_t>> before = {};  // posted ahead of the final notification
};

// What the workers were started with, and what they saw.
struct Started {
  int32_t cmd;
  std::string port;
  bool stopSeen;
};

struct Script {
  std::vector<Attempt> attempts;
  std::vector<Started> started;
  // Every open refused for want of permission, as on a node udev has not yet given its group.
  bool permissionDenied = false;
};
Script g_script;

// As the real worker: one that finds the stop flag set at its start ends cancelled.
TCommThread* ScriptedWorker(NotificationTarget* target, int32_t cmd, const std::string& port) {
  const bool stopSeen = CancelRequested.load();
  g_script.started.push_back({cmd, port, stopSeen});
  if (g_script.permissionDenied) {
    target->portOpenFailed({PortOpenCause::PermissionDenied, EACCES, "cannot open: Permission denied"});
    target->post(note::kError, err::kPortNotReady);
    return nullptr;
  }
  if (stopSeen) {
    target->post(note::kError, err::kCancelled);
    return nullptr;
  }
  const Attempt attempt = g_script.attempts.at(g_script.started.size() - 1);
  if (attempt.stopDuring) CancelRequested = true;
  for (const auto& [code, value] : attempt.before) target->post(code, value);
  target->post(attempt.code, attempt.value);
  return nullptr;  // the marker only; no worker is left running
}

// Everything the session tells, in order, as one line each.
struct RecordingEvents final : SessionEvents {
  std::vector<std::string> events;
  std::vector<std::pair<std::string, std::string>> hints;  // cause, text
  std::vector<AdapterIdentity> adapters;
  std::optional<SessionOutcome> outcome;

  void AttemptStarted(const std::string& startText, const AdapterIdentity& adapter,
                      const std::string& device) override {
    events.push_back("start " + startText + " on " + device);
    adapters.push_back(adapter);
  }
  void Line(const std::string& text) override { events.push_back("line " + text); }
  void ProgrammingStarted(int32_t) override { events.push_back("programming"); }
  void Notification(int32_t code, int32_t value, const std::string& text, std::chrono::system_clock::time_point,
                    const FailureHint* hint) override {
    events.push_back("note " + std::to_string(code) + "/" + std::to_string(value) + " " + text);
    if (hint != nullptr) hints.emplace_back(hint->cause, hint->text);
  }
  void AttemptEnded() override { events.push_back("ended"); }
  void Finished(const SessionOutcome& o) override {
    EXPECT_FALSE(outcome) << "finished twice";
    outcome = o;
  }
};

// A session driven as a window drives it: step by step, each pause noted and cut short.
struct SteppedRun {
  RecordingEvents events;
  std::vector<milliseconds> pauses;
  int status = -1;

  void Run(SessionRequest request) {
    SessionQueueTarget target;
    UpdateSession session(std::move(request), events, target);
    SessionStep step = session.Start();
    for (int steps = 0; step.kind != SessionStep::Kind::Done; ++steps) {
      ASSERT_LT(steps, 1000) << "the session never ends";
      if (step.kind == SessionStep::Kind::Pause) {
        pauses.push_back(step.pause);
        step = session.Resume();
        continue;
      }
      const auto n = target.queue().wait(milliseconds{5000});
      ASSERT_TRUE(n) << "no notification came";
      step = session.Handle(n->code, n->value, n->at, target.openFailure());
    }
    EXPECT_TRUE(session.done());
    status = step.status;
    ASSERT_TRUE(events.outcome) << "no Finished event";
    EXPECT_EQ(events.outcome->status, status);
  }
};

SessionRequest Request(const std::string& port, RepeatPolicy policy) {
  SessionRequest request;
  request.port = port;
  request.policy = policy;
  request.program = "session-test";
  request.version = "0.0";
  return request;
}

class UpdateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    SelectedImage = -1;
    savedClass_ = CommThreadClass;
    CommThreadClass = &ScriptedWorker;
    g_script = Script{};
  }
  void TearDown() override {
    CommThreadClass = savedClass_;
    ResetRunOptions();
  }
  TCommThreadClass savedClass_ = nullptr;
};

RepeatPolicy Bounded(int repeats) {
  RepeatPolicy policy = kCommandLineRepeats;
  policy.maxRepeats = repeats;
  return policy;
}

TEST_F(UpdateSessionTest, RepeatsFollowThePolicyAndPauseOnlyAfterALostContact) {
  const Attempt lost{note::kCommunicationRepeat, 7, false};
  const Attempt differed{note::kError, err::kEchoMismatch, false};
  const Attempt success{note::kSuccess, 0, false};
  const std::vector<Attempt> twelveLost(12, lost);
  std::vector<Attempt> windowRun = twelveLost;
  windowRun.push_back(success);
  const struct {
    const char* what;
    RepeatPolicy policy;
    std::vector<Attempt> attempts;
    int status;
    size_t runs;
    size_t pauses;  // each kRepeatPauseAfterCommError
    int repeats;    // in the record
  } cases[] = {
      {"lost contact, then success", kCommandLineRepeats, {lost, success}, 0, 2, 1, 1},
      {"echo differed, then success", kCommandLineRepeats, {differed, success}, 0, 2, 0, 1},
      {"lost contact beyond the limit", Bounded(2), {lost, lost, lost}, err::kNoAnswer, 3, 2, 2},
      {"echo differed beyond the limit", Bounded(1), {differed, differed},
       ExitStatusForError(err::kEchoMismatch, false), 2, 0, 1},
      {"a failure that is no reason to repeat", kCommandLineRepeats, {{note::kError, err::kNoUpdate, false}},
       ExitStatusForError(err::kNoUpdate, false), 1, 0, 0},
      {"the window's repeats have no limit", kWindowRepeats, windowRun, 0, 13, 12, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = Script{c.attempts, {}, false};
    SteppedRun run;
    run.Run(Request("/dev/ttyFAKE0", c.policy));
    EXPECT_EQ(run.status, c.status);
    ASSERT_EQ(g_script.started.size(), c.runs);
    EXPECT_EQ(run.pauses, std::vector<milliseconds>(c.pauses, kRepeatPauseAfterCommError));
    ASSERT_TRUE(run.events.outcome);
    EXPECT_EQ(run.events.outcome->entry.repeats, c.repeats);
    EXPECT_EQ(run.events.outcome->entry.exitStatus, c.status);
    // A repeat after lost contact goes on with the command the worker gave; one after a
    // differing echo starts over.
    for (size_t i = 1; i < c.runs; ++i)
      EXPECT_EQ(g_script.started[i].cmd, c.attempts[i - 1].code == note::kCommunicationRepeat ? 7 : 0) << i;
  }
}

TEST_F(UpdateSessionTest, AStopDuringARunThatIsRepeatedEndsItAsThePolicySays) {
  const Attempt lostWithStop{note::kCommunicationRepeat, 0, true};
  const Attempt differedWithStop{note::kError, err::kEchoMismatch, true};
  const Attempt success{note::kSuccess, 0, false};
  const struct {
    const char* what;
    RepeatPolicy policy;
    Attempt first;
    int status;
    std::vector<bool> stopSeen;  // by each worker started
  } cases[] = {
      // The command line looks before the repeat: no new worker opens the port.
      {"command line, after lost contact", kCommandLineRepeats, lostWithStop, err::kCancelled, {false}},
      {"command line, after a differing echo", kCommandLineRepeats, differedWithStop, err::kCancelled, {false}},
      // The window starts the repeat with the stop in place, and its worker ends it...
      {"window, after lost contact", kWindowRepeats, lostWithStop, err::kCancelled, {false, true}},
      // ...but forgets a stop asked for during a run whose echo differed.
      {"window, after a differing echo", kWindowRepeats, differedWithStop, 0, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunOptions();
    g_script = Script{{c.first, success}, {}, false};
    SteppedRun run;
    run.Run(Request("/dev/ttyFAKE0", c.policy));
    EXPECT_EQ(run.status, c.status);
    std::vector<bool> seen;
    for (const auto& started : g_script.started) seen.push_back(started.stopSeen);
    EXPECT_EQ(seen, c.stopSeen);
    ASSERT_TRUE(run.events.outcome);
    if (c.status == err::kCancelled) {
      EXPECT_EQ(run.events.events.back(),
                "note " + std::to_string(note::kError) + "/" + std::to_string(err::kCancelled) + " Process cancelled!");
      EXPECT_EQ(run.events.outcome->entry.message, "Process cancelled!");
      EXPECT_EQ(run.events.outcome->entry.word, "cancelled");
    }
  }
}

// A stop asked for during the pause after lost contact, as a Ctrl-C: the pause ends early and
// no worker is started again.
TEST_F(UpdateSessionTest, AStopDuringThePauseEndsTheRunAtOnce) {
  g_script = Script{{{note::kCommunicationRepeat, 0, false}, {note::kSuccess, 0, false}}, {}, false};
  struct StopOnEnd final : SessionEvents {
    RecordingEvents inner;
    void AttemptStarted(const std::string& t, const AdapterIdentity& a, const std::string& d) override {
      inner.AttemptStarted(t, a, d);
    }
    void Line(const std::string& t) override { inner.Line(t); }
    void ProgrammingStarted(int32_t total) override { inner.ProgrammingStarted(total); }
    void Notification(int32_t code, int32_t value, const std::string& text, std::chrono::system_clock::time_point at,
                      const FailureHint* hint) override {
      inner.Notification(code, value, text, at, hint);
    }
    void AttemptEnded() override { CancelRequested = true; }
    void Finished(const SessionOutcome& o) override { inner.Finished(o); }
  } events;
  const auto start = std::chrono::steady_clock::now();
  const int status = RunSessionToEnd(Request("/dev/ttyFAKE0", kCommandLineRepeats), events);
  EXPECT_EQ(status, err::kCancelled);
  EXPECT_EQ(g_script.started.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kRepeatPauseAfterCommError) << "the pause was not cut short";
}

// An adapter named by its serial number is looked up again at every attempt: after a re-plug
// under another device name, the repeat opens the new one.
TEST_F(UpdateSessionTest, TheNameIsResolvedAtEveryAttempt) {
  g_script = Script{{{note::kCommunicationRepeat, 0, false}, {note::kSuccess, 0, false}}, {}, false};
  int lookups = 0;
  SessionRequest request = Request("serial:FT1234AB", kCommandLineRepeats);
  request.resolve = [&](const std::string& name) {
    EXPECT_EQ(name, "serial:FT1234AB");
    ++lookups;
    AdapterIdentity adapter;
    adapter.serialNumber = "FT1234AB";
    adapter.physicalPath = "pci-0000:00:14.0-usb-0:" + std::to_string(lookups) + ":1.0";
    return PortResolution{"/dev/ttyUSB" + std::to_string(lookups - 1), adapter, {}};
  };
  SteppedRun run;
  run.Run(std::move(request));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(g_script.started.size(), 2u);
  EXPECT_EQ(g_script.started[0].port, "/dev/ttyUSB0");
  EXPECT_EQ(g_script.started[1].port, "/dev/ttyUSB1");
  EXPECT_THAT(run.events.events[0], HasSubstr("serial:FT1234AB = /dev/ttyUSB0"));
  ASSERT_EQ(run.events.adapters.size(), 2u);
  // The record keeps the adapter the last attempt found.
  ASSERT_TRUE(run.events.outcome && run.events.outcome->entry.adapter);
  EXPECT_EQ(*run.events.outcome->entry.adapter, run.events.adapters[1]);
  EXPECT_EQ(run.events.outcome->entry.port, "serial:FT1234AB");
}

// A name that picks no port, or several, starts no worker; the run ends as a port that could
// not be opened, with the cause and the fix in the notification's hint and in the record.
TEST_F(UpdateSessionTest, ANameThatPicksNoPortOrSeveralStartsNoWorker) {
  const struct {
    const char* what;
    PortResolution resolution;
    const char* cause;
    const char* hint;
  } cases[] = {
      {"none", {}, "no-such-device", "the adapter with the serial number \"NOSUCH\" is not plugged in"},
      {"several", {{}, {}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}}, "other", "is more than one port (/dev/ttyUSB0, /dev/ttyUSB1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = Script{};
    SessionRequest request = Request("serial:NOSUCH", kWindowRepeats);
    request.resolve = [&](const std::string&) { return c.resolution; };
    SteppedRun run;
    run.Run(std::move(request));
    EXPECT_EQ(run.status, err::kPortNotReady);
    EXPECT_TRUE(g_script.started.empty()) << "no worker for a port that is not there";
    ASSERT_EQ(run.events.hints.size(), 1u);
    EXPECT_EQ(run.events.hints[0].first, c.cause);
    EXPECT_THAT(run.events.hints[0].second, HasSubstr(c.hint));
    ASSERT_TRUE(run.events.outcome);
    EXPECT_EQ(run.events.outcome->entry.cause, c.cause);
    EXPECT_THAT(run.events.outcome->entry.hint, HasSubstr(c.hint));
  }
}

// A node just made is refused once more after the settle time, under either policy; an old
// node's refusal is told at once. Both end with the permission hint.
TEST_F(UpdateSessionTest, APermissionRefusalOfANewDeviceIsTriedAgainOnce) {
  const std::string node = ::testing::TempDir() + "vek-session-new-node";
  std::ofstream(node) << "";
  if (!GatherDeviceAge(PortOpenCause::PermissionDenied, node))
    GTEST_SKIP() << "this system tells no device's age: nothing is tried again";
  for (const RepeatPolicy& policy : {kCommandLineRepeats, kWindowRepeats}) {
    g_script = Script{{}, {}, true};
    SteppedRun run;
    run.Run(Request(node, policy));
    EXPECT_EQ(run.status, err::kPortNotReady);
    EXPECT_EQ(g_script.started.size(), 2u);
    ASSERT_EQ(run.pauses.size(), 1u);
    EXPECT_GT(run.pauses[0], milliseconds{0});
    EXPECT_LE(run.pauses[0], kUdevSettleTime);
    EXPECT_THAT(run.events.events, ::testing::Contains(HasSubstr("udev may not yet have given it its group")));
    ASSERT_EQ(run.events.hints.size(), 1u);
    EXPECT_EQ(run.events.hints[0].first, "permission-denied");
    ASSERT_TRUE(run.events.outcome);
    EXPECT_EQ(run.events.outcome->entry.cause, "permission-denied");
    EXPECT_EQ(run.events.outcome->entry.repeats, 1) << "the record counts every attempt after the first";
  }
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours{1};
  std::filesystem::last_write_time(node, hourAgo);
  g_script = Script{{}, {}, true};
  SteppedRun old;
  old.Run(Request(node, kCommandLineRepeats));
  EXPECT_EQ(old.status, err::kPortNotReady);
  EXPECT_EQ(g_script.started.size(), 1u);
  EXPECT_TRUE(old.pauses.empty());
  std::remove(node.c_str());
}

// The entry goes where the request says, once, before Finished tells of it; a place where it
// cannot go is told without changing how the run ended.
TEST_F(UpdateSessionTest, TheRunsEntryIsAppendedWhereTheRequestSays) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vek-session-record";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  g_script = Script{{{note::kCommunicationRepeat, 0, false}, {note::kSuccess, 0, false}}, {}, false};
  SessionRequest request = Request("/dev/ttyFAKE0", kCommandLineRepeats);
  request.recordPlace = folder / "record.jsonl";
  request.firmwareFile = "vek720-3.26.hex";
  SteppedRun run;
  run.Run(std::move(request));
  ASSERT_TRUE(run.events.outcome);
  EXPECT_TRUE(run.events.outcome->recordWritten);
  EXPECT_FALSE(run.events.outcome->recordProblem);
  std::string text;
  {
    // Closed before the folder goes: Windows removes no file that is open.
    std::ifstream in(folder / "record.jsonl");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_THAT(text, HasSubstr("\"program\":\"session-test\""));
  EXPECT_THAT(text, HasSubstr("\"port\":\"/dev/ttyFAKE0\""));
  EXPECT_THAT(text, HasSubstr("\"repeats\":1"));
  EXPECT_THAT(text, HasSubstr("\"exit_status\":0"));

  // A folder where the record should be.
  g_script = Script{{{note::kSuccess, 0, false}}, {}, false};
  SessionRequest blocked = Request("/dev/ttyFAKE0", kCommandLineRepeats);
  blocked.recordPlace = folder;
  SteppedRun second;
  second.Run(std::move(blocked));
  EXPECT_EQ(second.status, 0);
  ASSERT_TRUE(second.events.outcome);
  EXPECT_FALSE(second.events.outcome->recordWritten);
  EXPECT_TRUE(second.events.outcome->recordProblem);
  std::filesystem::remove_all(folder);
}

// Whether the logger was left in its bootloader follows the classes the workers told, the last
// one counting: a run that switched it and did not restart it says so, however it ended; a
// restart, or a run that never switched it, says nothing.
TEST_F(UpdateSessionTest, ARunThatLeavesTheLoggerInItsBootloaderSaysSo) {
  const std::pair<int32_t, int32_t> application{note::kDeviceClass, 26133};
  const std::pair<int32_t, int32_t> bootloader{note::kDeviceClass, 0xC802};
  const std::pair<int32_t, int32_t> otherClass{note::kDeviceClass, 1234};
  const std::pair<int32_t, int32_t> programming{note::kUpdateStart, 0};
  const std::pair<int32_t, int32_t> halfway{note::kProgress, 50};
  const std::vector<std::pair<int32_t, int32_t>> switchedAndProgramming{application, bootloader, programming, halfway};
  const struct {
    const char* what;
    RepeatPolicy policy;
    std::vector<Attempt> attempts;
    int status;
    bool leftInBootloader;
  } cases[] = {
      {"cancelled during the programming", kCommandLineRepeats,
       {{note::kError, err::kCancelled, false, switchedAndProgramming}}, err::kCancelled, true},
      {"the line lost during the programming, then the port gone", kCommandLineRepeats,
       {{note::kCommunicationRepeat, 0, false, switchedAndProgramming}, {note::kError, err::kPortNotReady}},
       err::kPortNotReady, true},
      {"the repeats used up, the logger found in its bootloader again", Bounded(1),
       {{note::kCommunicationRepeat, 0, false, switchedAndProgramming},
        {note::kCommunicationRepeat, 0, false, {bootloader}}},
       err::kNoAnswer, true},
      {"found in its bootloader by the first identify, then cancelled", kCommandLineRepeats,
       {{note::kError, err::kCancelled, false, {bootloader}}}, err::kCancelled, true},
      {"restarted into the new application", kCommandLineRepeats,
       {{note::kSuccess, 0, false, {application, bootloader, programming, halfway, application}}}, 0, false},
      {"a class this updater does not switch", kCommandLineRepeats,
       {{note::kError, err::kNoUpdate, false, {otherClass}}}, ExitStatusForError(err::kNoUpdate, false), false},
      {"the port not found", kCommandLineRepeats, {{note::kError, err::kPortNotReady}}, err::kPortNotReady, false},
      {"no answer at all", Bounded(1), {{note::kCommunicationRepeat, 0}, {note::kCommunicationRepeat, 0}},
       err::kNoAnswer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = Script{c.attempts, {}, false};
    SteppedRun run;
    run.Run(Request("/dev/ttyFAKE0", c.policy));
    EXPECT_EQ(run.status, c.status);
    ASSERT_TRUE(run.events.outcome);
    ASSERT_EQ(run.events.outcome->leftInBootloader.has_value(), c.leftInBootloader);
    if (c.leftInBootloader) {
      EXPECT_EQ(run.events.outcome->leftInBootloader->cause, "in-bootloader");
      EXPECT_EQ(run.events.outcome->leftInBootloader->text, "the logger waits in its bootloader: run the update again");
    }
  }
}

// A station's request carries its slot and unit into the entry, through the repeats; any
// other request leaves them out.
TEST_F(UpdateSessionTest, TheStationsFieldsOfTheRequestAreInTheEntry) {
  const StationFields station{"location:1-2.4", "4", 9, "run-7"};
  const struct {
    const char* name;
    StationFields fields;
  } cases[] = {{"a station's unit", station}, {"a run of its own", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_script = Script{{{note::kCommunicationRepeat, 0, false}, {note::kSuccess, 0, false}}, {}, false};
    SessionRequest request = Request("/dev/ttyFAKE0", kCommandLineRepeats);
    request.station = c.fields;
    SteppedRun run;
    run.Run(std::move(request));
    ASSERT_TRUE(run.events.outcome);
    EXPECT_EQ(run.events.outcome->entry.repeats, 1);
    EXPECT_EQ(run.events.outcome->entry.station, c.fields);
  }
}

}  // namespace
}  // namespace vek
