// vek720-update --station with simulated loggers on pseudo-terminals: each slot is a link of
// the test's own, pointed at a simulator's pty while a unit is "connected" and dangling while
// none is, as udev's names come and go with an adapter.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "fault_campaign/evidence.h"
#include "process/build_paths.h"
#include "process/child.h"
#include "process/files.h"
#include "process_runner.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Only to end a hung test: an unpaced update takes about 3 s, a unit's arrival 2 s more.
constexpr auto kEventBound = 60s;

class StationTest : public CliTest {
 protected:
  void TearDown() override {
    if (station_) station_->stop(5s);
    CliTest::TearDown();
  }

  std::string Slot(int i) const { return dir + "/slot" + std::to_string(i); }

  // The unit on slot `i` connected: its simulator's pty under the slot's name.
  SimProcess& Connect(int i, const std::vector<std::string>& simArgs = {}) {
    sims_.push_back(std::make_unique<SimProcess>(simArgs));
    std::filesystem::remove(Slot(i));
    std::filesystem::create_symlink(sims_.back()->port(), Slot(i));
    return *sims_.back();
  }
  // Taken away: the name goes first, as the kernel's node does, then the logger. Its flash is
  // dumped as it stops.
  void Disconnect(int i, SimProcess& sim) {
    std::filesystem::remove(Slot(i));
    sim.stop();
  }

  void Start(std::vector<std::string> args) {
    // A process group of its own, as a shell's job: a stop goes to the group, as a terminal's Ctrl-C does.
    std::vector<std::string> argv{"/usr/bin/setsid", "/usr/bin/env", "XDG_CONFIG_HOME=" + dir + "/normal",
                                  "XDG_STATE_HOME=" + dir + "/state", vek::build_paths::kUpdate, "--station"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<int> before = ChildrenOf(getpid());
    station_ = std::make_unique<process::Child>(argv, dir + "/station.out", dir + "/station.err");
    for (const int pid : ChildrenOf(getpid()))
      if (std::find(before.begin(), before.end(), pid) == before.end()) pid_ = pid;
    ASSERT_GT(pid_, 0);
  }

  std::string Out() const { return process::ReadFile(dir + "/station.out"); }

  // Waits until the station printed `text` `count` times.
  ::testing::AssertionResult Printed(const std::string& text, int count = 1) {
    const auto until = Clock::now() + kEventBound;
    while (Count(Out(), text) < count) {
      if (Clock::now() > until)
        return ::testing::AssertionFailure() << "waited for " << count << "x \"" << text << "\"; it printed:\n"
                                             << Out() << process::ReadFile(dir + "/station.err");
      std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionSuccess();
  }

  process::ChildEnd End() {
    return station_->wait(std::chrono::duration_cast<std::chrono::milliseconds>(kEventBound), 5s);
  }

  static void ExpectWholeImage(SimProcess& sim, const std::string& what) {
    sim.stop();
    EXPECT_TRUE(sim.flash() == campaign::ExpectedAfterUpdate().blocks) << what << " holds another image";
  }

  std::vector<std::unique_ptr<SimProcess>> sims_;
  std::unique_ptr<process::Child> station_;
  int pid_ = -1;
};

TEST_F(CliTest, StationUsageErrorsNameTheirCause) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--station", "--yes"}, "--station needs its slots"},
      {{"--station", "--port", "/dev/null", "--yes"}, "not --port"},
      {{"--slot", "/dev/null", "--yes"}, "work only with --station"},
      {{"--port", "/dev/null", "--expect", "3", "--yes"}, "work only with --station"},
      {{"--station", "--slot", "/dev/a=X", "--slot", "/dev/b=X", "--yes"}, "two slots are labelled X"},
      {{"--station", "--slot", "/dev/a", "--slot", "/dev/a=Y", "--yes"}, "named twice"},
      {{"--station", "--slot", "/dev/a", "--suspect-after", "0", "--yes"}, "--suspect-after"},
      {{"--station", "--slot", "/dev/a", "--expect", "-1", "--yes"}, "--expect"},
      {{"--station", "--slot", "/dev/a"}, "refusing to start"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Update(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << r.err;
    EXPECT_EQ(r.out, "") << c.says;
  }
}

// Four slots on a line: three pass unit after unit, the fourth's logger always fails and the
// slot turns suspect after three, and the station ends with 0 at the eighth pass. Units
// arrive one after another; the first is left connected after its pass and not updated again.
TEST_F(StationTest, UnitsArriveAndGoAndTheExpectedCountEndsIt) {
  Start({"--slot", Slot(0) + "=S0", "--slot", Slot(1) + "=S1", "--slot", Slot(2) + "=S2", "--slot", Slot(3) + "=S3",
         "--expect", "8", "--yes", "--max-repeats", "1"});
  ASSERT_TRUE(Printed("station: 4 slot(s)"));
  const std::vector<std::string> failing{"--fault-rate", "mismatch=1"};
  // Units per round: three passing and the failing one, then the last round only the two
  // that make the eighth pass, and the failing one's third.
  const std::vector<std::vector<int>> rounds{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3}};
  for (size_t round = 0; round < rounds.size(); ++round) {
    const int lines = 2 * static_cast<int>(round) + 2;  // each unit: "updating", then its end
    std::vector<SimProcess*> on(4, nullptr);
    for (const int s : rounds[round])
      on[static_cast<size_t>(s)] = &Connect(s, s == 3 ? failing : std::vector<std::string>{});
    for (const int s : rounds[round]) ASSERT_TRUE(Printed("slot S" + std::to_string(s) + ": unit", lines));
    if (round == 0) {
      // Connected a while past its pass: polled, answering, never updated again.
      std::this_thread::sleep_for(3500ms);
      EXPECT_EQ(Count(Out(), "slot S0: unit"), 2) << Out();
    }
    for (const int s : rounds[round]) {
      Disconnect(s, *on[static_cast<size_t>(s)]);
      if (s < 3) ExpectWholeImage(*on[static_cast<size_t>(s)], "slot S" + std::to_string(s) + "'s logger");
    }
    if (round + 1 == rounds.size()) break;
    // Each removal seen before the next unit comes, as a hand pulling one logger and plugging
    // the next is slower than the station's look at its ports.
    for (const int s : rounds[round])
      ASSERT_TRUE(Printed("slot S" + std::to_string(s) + ": adapter removed", static_cast<int>(round) + 1));
  }
  const process::ChildEnd end = End();
  const std::string out = Out();
  EXPECT_EQ(end.exitStatus, 0) << out;
  EXPECT_EQ(Count(out, " passed V"), 8) << out;
  EXPECT_EQ(Count(out, "slot S3: unit"), 6) << "three units started and failed:\n" << out;
  EXPECT_THAT(out, HasSubstr("slot S3: 3 failures in a row \u2014 check its cable and hub port"));
  EXPECT_THAT(out, HasSubstr("slot S3: unit 4 failed: no answer"));
  EXPECT_THAT(out, HasSubstr("8 passed, 3 failed, yield 73 %"));
  EXPECT_THAT(out, HasSubstr("suspect: S3"));

  // Every unit's entry in the record names its slot, its number and the station's run.
  std::set<int> units;
  std::set<std::string> runs;
  int failedOnS3 = 0;
  for (const std::string& line : SplitLines(process::ReadFile(RecordPath()))) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    ASSERT_TRUE(entry.contains("slot_label")) << line;
    const std::string label = entry["slot_label"];
    EXPECT_EQ(entry["slot"], Slot(label.back() - '0')) << line;
    units.insert(entry["unit"].get<int>());
    runs.insert(entry["station_run"].get<std::string>());
    if (label == "S3") failedOnS3 += entry["outcome"] != "updated";
  }
  EXPECT_EQ(units.size(), 11u) << "one entry per unit, each with a number of its own";
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(failedOnS3, 3);
}

// A pseudo-terminal of the test's own: its slave named through a link, its master kept.
struct OwnPty {
  int master = -1;
  std::string slave;
  explicit OwnPty(const std::string& link) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = name;
    std::filesystem::create_symlink(slave, link);
  }
  ~OwnPty() {
    if (master >= 0) ::close(master);
  }
};

// Two ports joined by a null-modem cable: what is written into one comes out of the other.
class NullModem {
 public:
  NullModem(int a, int b) : thread_([this, a, b] { Relay(a, b); }) {}
  ~NullModem() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Relay(int a, int b) {
    while (!stop_) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[512];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0 && ::write(i == 0 ? b : a, buf, static_cast<size_t>(n)) != n) return;
      }
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A fixture: the slot's adapter (a pty) stays, and a logger on the far end of its cable (a
// relay to a simulator's pty) starts to answer later; with --json every event names its slot,
// and the end is a summary object.
TEST_F(StationTest, FixtureLoggerThatStartsToAnswerIsUpdated) {
  OwnPty slotPort(Slot(0));
  Start({"--slot", Slot(0) + "=F1", "--expect", "1", "--yes", "--json"});
  // Several polls without an answer: the adapter is there, no logger on it.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Count(Out(), "\"event\""), 0) << Out();
  SimProcess sim;
  // The far end of the cable: the simulator's port as a host opens it, raw.
  const int loggerEnd = ::open(sim.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(loggerEnd, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(loggerEnd, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(loggerEnd, TCSANOW, &raw), 0);
  process::ChildEnd end;
  {
    const NullModem cable(slotPort.master, loggerEnd);
    end = End();
  }
  ::close(loggerEnd);
  EXPECT_EQ(end.exitStatus, 0) << Out();
  std::vector<nlohmann::json> events;
  for (const std::string& line : SplitLines(Out())) events.push_back(nlohmann::json::parse(line));
  ASSERT_GE(events.size(), 3u) << Out();
  EXPECT_EQ(events[0]["event"], "updating");
  EXPECT_EQ(events[0]["slot"], Slot(0));
  EXPECT_EQ(events[0]["slot_label"], "F1");
  EXPECT_EQ(events[1]["event"], "passed");
  EXPECT_EQ(events[1]["unit"], 1);
  EXPECT_EQ(events.back()["summary"], true);
  EXPECT_EQ(events.back()["passed"], 1);
  EXPECT_EQ(events.back()["slots"][0]["slot_label"], "F1");
  ExpectWholeImage(sim, "the fixture's logger");
}

// A logger that already runs the image is counted as passed and nothing is sent to erase it.
TEST_F(StationTest, SkipCurrentLeavesAnUpToDateLoggerAlone) {
  SimProcess& sim = Connect(0, {"--app-version", "3.26"});
  Start({"--slot", Slot(0), "--skip-current", "--expect", "1", "--yes"});
  const process::ChildEnd end = End();
  EXPECT_EQ(end.exitStatus, 0) << Out();
  EXPECT_THAT(Out(), HasSubstr("slot slot0: unit 1 passed, already V3.26, left as it was"));
  for (const std::string& line : sim.trace())
    EXPECT_THAT(line, ::testing::Not(HasSubstr("record"))) << "the up-to-date logger was sent records";
}

// The first Ctrl-C lets the running updates finish and ends with 0; a second cancels them
// and ends with 20, the loggers left in their bootloader, no child left behind.
TEST_F(StationTest, FirstStopLetsUpdatesFinishSecondCancelsThem) {
  const struct {
    int stops;
    int exitStatus;
    const char* says;
  } cases[] = {{1, 0, "2 passed, 0 failed"}, {2, 20, "cancelling the running updates"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stops);
    std::vector<SimProcess*> on{&Connect(0), &Connect(1)};
    Start({"--slot", Slot(0), "--slot", Slot(1), "--yes"});
    ASSERT_TRUE(Printed("unit 1 updating"));
    ASSERT_TRUE(Printed("unit 2 updating"));
    for (int i = 0; i < c.stops; ++i) {
      std::this_thread::sleep_for(300ms);
      ASSERT_EQ(::kill(-pid_, SIGINT), 0);
    }
    const process::ChildEnd end = End();
    const std::string out = Out();
    EXPECT_EQ(end.exitStatus, c.exitStatus) << out;
    EXPECT_THAT(out, HasSubstr("stopping: no new units"));
    EXPECT_THAT(out, HasSubstr(c.says)) << out;
    // A cancelled unit's child says that its logger waits in its bootloader, on the standard
    // error it shares with the station; a unit updated to its end leaves nothing to say.
    const std::string err = process::ReadFile(dir + "/station.err");
    EXPECT_EQ(Count(err, "vek720-update: the logger waits in its bootloader: run the update again\n"),
              c.stops == 2 ? 2 : 0)
        << err;
    for (int s = 0; s < 2; ++s) {
      Disconnect(s, *on[static_cast<size_t>(s)]);
      if (c.stops == 1) ExpectWholeImage(*on[static_cast<size_t>(s)], "a logger whose update was let finish");
    }
    sims_.clear();
    station_.reset();
  }
}

// On a terminal: the live table instead of event lines, the key r retrying the failed unit
// still connected (the same unit, so a second entry for unit 1), and the terminal's modes
// given back at the end.
TEST_F(StationTest, RetryKeyOnATerminalRunsTheFailedUnitAgain) {
  int master = -1;
  const std::string update = vek::build_paths::kUpdate;
  const std::vector<std::string> argv{update, "--station", "--slot", Slot(0) + "=T1", "--yes", "--max-repeats", "1"};
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", (dir + "/normal").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string screen;
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::thread reader([&] {
    while (!done) {
      pollfd fd{master, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      const std::lock_guard<std::mutex> lock(mutex);
      screen.append(buf, static_cast<size_t>(n));
    }
  });
  const auto entries = [&] { return SplitLines(process::ReadFile(RecordPath())).size(); };
  const auto waitEntries = [&](size_t count) {
    const auto until = Clock::now() + kEventBound;
    while (entries() < count && Clock::now() < until) std::this_thread::sleep_for(50ms);
    return entries() >= count;
  };
  std::this_thread::sleep_for(500ms);
  SimProcess& sim = Connect(0, {"--fault-rate", "mismatch=1"});
  EXPECT_TRUE(waitEntries(1));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(entries(), 1u) << "a failed unit left connected is not updated again by itself";
  ASSERT_EQ(::write(master, "r", 1), 1);
  EXPECT_TRUE(waitEntries(2));
  std::this_thread::sleep_for(500ms);
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  done = true;
  reader.join();
  ::close(master);
  Disconnect(0, sim);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "stopped after failures";
  EXPECT_NE(after.c_lflag & ICANON, 0u) << "the terminal is left in raw input";
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  std::vector<int> units;
  for (const std::string& line : SplitLines(process::ReadFile(RecordPath())))
    units.push_back(nlohmann::json::parse(line)["unit"].get<int>());
  EXPECT_THAT(units, ::testing::ElementsAre(1, 1)) << "the retry is the same unit";
  EXPECT_THAT(screen, HasSubstr("T1"));
  EXPECT_THAT(screen, HasSubstr("failed")) << screen;
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("slot T1: unit 1 updating"))) << "event lines under the table";
  EXPECT_THAT(screen, HasSubstr("station ended: 0 passed, 1 failed"));
}

}  // namespace
}  // namespace vek::test
