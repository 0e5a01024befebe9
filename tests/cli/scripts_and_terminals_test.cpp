// vek720-update where scripts and terminals put it: output into a pipe that closes early, a
// terminal that hangs up, a parent that left SIGCHLD or SIGHUP ignored, children that crash,
// one port named twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/several_ports_linux.h"
#include "cli_fixture.h"
#include "fault_campaign/evidence.h"
#include "ports/port_identity.h"
#include "process/build_paths.h"
#include "process/files.h"
#include "process_runner.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the real update program against simulated loggers and judges it by its exit status, its
// printed lines and the state the loggers are left in. Disturbances come from around the program:
// a reader that leaves early, signals sent from the onSeen callback once "Progress" is printed, or
// dispositions it inherits at start. The expected statuses tell the outcomes apart: 0 updated, 20
// cancelled, 10 missing port, 2 usage error, 1 for a run with a killed child. Where a logger was
// interrupted, a second run with --read-info-only shows what it now runs and that its port is
// free.
TEST_F(CliTest, AClosedOutputNeitherStopsNorChangesTheUpdate) {
  const struct {
    const char* what;
    int ports;
    std::vector<std::string> extra;
  } cases[] = {
      {"report lines into `head -5`", 1, {}},
      {"JSON into `head -5`", 1, {"--json"}},
      {"two loggers side by side into `head -5`", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<SimProcess>> sims;
    // The word "bash" after the script becomes $0, so "$@" is the update command alone.
    // PIPESTATUS[0] is the update's status, where $? would be head's. The echo goes to standard
    // error to keep standard output at head's five lines.
    std::vector<std::string> args{"/bin/bash", "-c", R"("$@" | head -n 5; echo "update exit ${PIPESTATUS[0]}" >&2)",
                                  "bash", vek::build_paths::kUpdate, "--yes", "--port"};
    for (int i = 0; i < c.ports; ++i) {
      sims.push_back(std::make_unique<SimProcess>());
      args.push_back(sims.back()->port());
    }
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ProcessOptions options;
    // Replaces an inherited value, so settings of the user running the tests do not reach the
    // program.
    options.env.push_back("XDG_CONFIG_HOME=" + dir + "/normal");
    const auto r = RunProcess(args, options);

    EXPECT_EQ(SplitLines(r.out).size(), 5u);
    EXPECT_THAT(r.err, HasSubstr("update exit 0\n"));
    // Exactly one notice is expected with two loggers as well, not one for each port.
    EXPECT_EQ(Count(r.err, "report lines were lost"), 1) << r.err;
    for (auto& sim : sims) {
      sim->stop();
      EXPECT_EQ(sim->flash(), campaign::ExpectedAfterUpdate().blocks) << "the logger holds the whole image";
    }
  }
}

// A stop signal in mid-programming cancels, leaving the logger in its bootloader for the next
// run; one that the program was started with ignored (nohup) stays ignored.
TEST_F(CliTest, HangUpCancelsUnlessStartedIgnored) {
  const struct {
    const char* what;
    std::vector<int> ignored;
    int exitCode;
  } cases[] = {
      {"a closed terminal", {}, 20},
      {"under nohup", {SIGHUP}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The slow line stretches the programming to seconds, so that a signal sent at the first
    // "Progress" arrives while records are still being written.
    SimProcess sim({"--baud", "115200"});
    ProcessOptions o;
    o.waitFor = "Progress";
    o.onSeen = [](int pid) { kill(pid, SIGHUP); };
    o.ignoredSignals = c.ignored;
    const auto r = Update({"--port", sim.port(), "--yes"}, false, o);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // Asks the same logger again: after a cancel (20) it answers as class 51202 in its bootloader,
    // after the ignored signal as class 26133 from the finished update.
    const auto again = Update({"--port", sim.port(), "--read-info-only"}, true);
    EXPECT_EQ(again.exitCode, 0) << "the port is usable again\n" << again.out;
    EXPECT_THAT(again.out, HasSubstr(c.exitCode == 20 ? "-> Class 51202 [BL3]" : "-> Class 26133"));
  }
}

TEST_F(CliTest, SeveralPortsPassAHangUpOnToEveryChild) {
  SimProcess a({"--baud", "115200"}), b({"--baud", "115200"});
  ProcessOptions o;
  o.waitFor = "Progress";
  // Only the parent gets it: the children must hear of it from the parent.
  o.onSeen = [](int pid) { kill(pid, SIGHUP); };
  const auto r = Update({"--port", a.port(), b.port(), "--yes"}, false, o);
  EXPECT_EQ(r.exitCode, 20) << r.out << r.err;
  // Both children must report the cancel. One that never got the signal would run to its end and
  // be listed as updated.
  EXPECT_EQ(Count(r.out, "FAILED (exit status 20)"), 2) << r.out;
  for (SimProcess* sim : {&a, &b}) {
    const auto again = Update({"--port", sim->port(), "--read-info-only"}, true);
    EXPECT_EQ(again.exitCode, 0) << again.out;
  }
}

TEST_F(CliTest, NoLoggerCountsAsUpdatedWhenItsEndIsUnknown) {
  ProcessOptions o;
  // An ignored SIGCHLD survives exec, and with it the kernel discards the status of ended
  // children, so waiting for them yields none. Seeing each child's own status 10 below shows that
  // the parent could still read it.
  o.ignoredSignals = {SIGCHLD};  // as some supervisors and wrappers leave it
  const auto r = Update({"--yes", "--port", dir + "/missing-a", dir + "/missing-b"}, false, o);
  EXPECT_EQ(r.exitCode, 10) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("updated"))) << r.out;
  EXPECT_EQ(Count(r.out, "FAILED (exit status 10)"), 2) << r.out;
}

// The children run the program by its own name, so that ps, pidof and pkill find them; one
// that is killed is said to be killed, not to have failed as an update fails.
TEST_F(CliTest, ChildrenCarryTheProgramsNameAndTheirKillIsNamed) {
  SimProcess a({"--baud", "115200"}), b({"--baud", "115200"});
  std::vector<std::string> names;
  ProcessOptions o;
  o.waitFor = "Progress";
  o.onSeen = [&](int pid) {
    // Must be read while the children run: once a child has ended and been waited for, its /proc
    // entry is gone.
    const auto children = ChildrenOf(pid);
    for (const int child : children) {
      // The kernel keeps 15 characters of a name in comm; "vek720-update" has 13 and so appears
      // whole.
      std::string name = process::ReadFile("/proc/" + std::to_string(child) + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      names.push_back(name);
    }
    // Sent only after both names are collected. SIGKILL cannot be caught, so the child has no
    // chance to report its own end, and the parent must take it from the wait status.
    if (!children.empty()) kill(children.front(), SIGKILL);
  };
  const auto r = Update({"--port", a.port(), b.port(), "--yes", "--json"}, false, o);
  EXPECT_EQ(names, (std::vector<std::string>{"vek720-update", "vek720-update"}));
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // With --json each line is a JSON document of its own, so only the last one, the total, is
  // parsed.
  const auto total = nlohmann::json::parse(SplitLines(r.out).back());
  EXPECT_EQ(total["type"], "ports_summary") << r.out;
  const auto summary = total["ports"];
  ASSERT_EQ(summary.size(), 2u) << r.out;
  // The signal number stands only in the text of "end". The status is a plain 1, and the other
  // logger still finishes with 0.
  EXPECT_EQ(summary[0]["exit_status"], 1);
  EXPECT_EQ(summary[0]["end"], "killed by signal 9 (SIGKILL)");
  EXPECT_EQ(summary[1]["exit_status"], 0);
  EXPECT_EQ(summary[1]["end"], "exit status 0");
}

// W_EXITCODE packs the exit code into the second byte and the signal into the low bits: 47 becomes
// 47 * 256 = 12032, SIGSEGV just 11. The exit code byte of a killed child is therefore 0, which
// would pass for success if the signal were not looked at first; it has to become 1.
TEST(ChildEndTest, ASignalIsNamedAndNeverASuccess) {
  const struct {
    int status;
    int exitCode;
    const char* end;
  } cases[] = {
      {W_EXITCODE(0, 0), 0, "exit status 0"},
      {W_EXITCODE(47, 0), 47, "exit status 47"},
      {W_EXITCODE(0, SIGSEGV), 1, "killed by signal 11 (SIGSEGV)"},
      {W_EXITCODE(0, SIGTERM), 1, "killed by signal 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    cli::PortRun run;
    cli::DescribeWaitStatus(c.status, run);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.end;
    EXPECT_EQ(run.end, c.end);
  }
  EXPECT_NE(cli::PortRun{}.exitCode, 0) << "a run whose end was never read is a failure";
}

TEST_F(CliTest, OnePortNamedTwiceIsAUsageError) {
  SimProcess sim;
  // Follows the simulator's link to the terminal device behind it, giving a second true name for
  // one port.
  const std::string device = std::filesystem::canonical(sim.port()).string();  // /dev/pts/N
  // Nothing exists under this name, so no device can be compared. The two spellings, with and
  // without "/./", can only be matched by tidying the path itself.
  const std::string other = dir + "/no-such-port";
  const struct {
    const char* what;
    std::vector<std::string> ports;
  } cases[] = {
      {"the same name", {sim.port(), sim.port()}},
      {"a link and its device", {sim.port(), device}},
      {"the device by two paths", {device, "/dev/pts/../pts/" + std::filesystem::path(device).filename().string()}},
      {"a missing port twice, written two ways", {other, dir + "/./no-such-port"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto args = std::vector<std::string>{"--yes", "--port"};
    args.insert(args.end(), c.ports.begin(), c.ports.end());
    const auto r = Update(args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    // The message repeats both names as they were typed, not the resolved device, so the user can
    // find them in the command.
    EXPECT_THAT(r.err, HasSubstr("--port " + c.ports[0] + " and --port " + c.ports[1] + " name the same device"));
    EXPECT_THAT(r.out, Not(HasSubstr("Start at serial port"))) << "nothing was started";
  }
  // The opposite case: three different names, one of them missing, must give no match.
  EXPECT_EQ(FindSamePort({sim.port(), other, "/dev/null"}), std::nullopt);
}

}  // namespace
}  // namespace vek::test
