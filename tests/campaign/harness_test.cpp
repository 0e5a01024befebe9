// The campaign's harness against the real simulator and stand-ins for the updater that do
// exactly what the campaign exists to catch: it has to notice each of them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fault_campaign/runner.h"
#include "firmware/embedded_image.h"
#include "process/build_paths.h"
#include "process/child.h"

namespace vek::campaign {
namespace {

using namespace std::chrono_literals;
using process::Child;
using process::ChildEnd;

// Loose bounds: a stand-in ends in milliseconds; these only end a hung test.
constexpr auto kQuick = 10s;

TEST(Child, ReportsHowTheProgramEnded) {
  const struct {
    const char* what;
    const char* script;
    std::chrono::milliseconds bound;
    int exitStatus, signal;
    bool timedOut;
  } cases[] = {
      {"exit status", "exit 7", kQuick, 7, 0, false},
      {"killed by a signal", "kill -SEGV $$", kQuick, -1, SIGSEGV, false},
      {"stopped at its bound", "exec sleep 30", 300ms, -1, SIGTERM, true},
      {"deaf to SIGTERM", "trap '' TERM; exec sleep 30", 300ms, -1, SIGKILL, true},
  };
  const std::string out =
      std::filesystem::temp_directory_path() / ("vek-child-test-" + std::to_string(getpid()) + ".out");
  for (const auto& c : cases) {
    Child child({"/bin/sh", "-c", c.script}, out, out);
    const ChildEnd end = child.wait(c.bound, 500ms);
    EXPECT_EQ(end.exitStatus, c.exitStatus) << c.what;
    EXPECT_EQ(end.signal, c.signal) << c.what;
    EXPECT_EQ(end.timedOut, c.timedOut) << c.what;
    EXPECT_LT(end.took, kQuick) << c.what;
  }
  std::filesystem::remove(out);
}

class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vek-harness-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs one campaign with a shell script in place of vek720-update; $2 is the port.
  CampaignResult runWith(const std::string& script, std::vector<std::string> simArgs = {},
                         std::chrono::seconds bound = 20s) {
    const std::string path = dir_ + "/stand-in.sh";
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    chmod(path.c_str(), 0755);
    CampaignSpec spec;
    spec.name = "stand-in";
    spec.simArgs = std::move(simArgs);
    spec.startsInApplication = std::find(spec.simArgs.begin(), spec.simArgs.end(), "bootloader") == spec.simArgs.end();
    spec.runBound = bound;
    return RunCampaign(spec, Programs{vek::build_paths::kSim, path, dir_, false});
  }

  std::string dir_;
};

TEST_F(HarnessTest, CatchesEachWayAnUpdaterCanFail) {
  const std::string vectorLine(EmbeddedFWLines[473]);
  // Programs the vector block into a freshly erased flash and restarts the logger: the
  // application would start from a flash that holds nothing else.
  const std::string vectorFirst = "printf ':0100000531C9' > \"$2\"; sleep 0.1; printf '" + vectorLine +
                                  "' > \"$2\"; sleep 0.1; printf ':0100000533C7' > \"$2\"; sleep 0.3; exit 0";
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> simArgs;
    std::chrono::seconds bound;
    std::size_t runs;
    bool Verdict::*flag;
  } cases[] = {
      {"success without programming", "exit 0", {}, 20s, 1, &Verdict::falseAccept},
      {"vectors first", vectorFirst, {"--mode", "bootloader"}, 20s, 1, &Verdict::vectorEarly},
      {"vectors first bricks the logger", vectorFirst, {"--mode", "bootloader"}, 20s, 1, &Verdict::flashMismatch},
      {"never ends", "exec sleep 60", {}, 1s, 1, &Verdict::hung},
      {"crashes", "kill -SEGV $$", {}, 20s, 1, &Verdict::unexpectedEnd},
      {"status 1", "exit 1", {}, 20s, 1, &Verdict::unexpectedEnd},
      {"always a documented failure", "exit 30", {}, 20s, kMaxUpdaterRuns, &Verdict::unrecovered},
      {"port still locked after the end", "(exec 3<>\"$2\"; flock -n 3 && sleep 3) & sleep 0.2; exit 11", {}, 20s,
       kMaxUpdaterRuns, &Verdict::portHeld},
  };
  for (const auto& c : cases) {
    const CampaignResult result = runWith(c.script, c.simArgs, c.bound);
    EXPECT_EQ(result.harnessError, "") << c.what;
    EXPECT_EQ(result.runs.size(), c.runs) << c.what;
    EXPECT_TRUE(result.verdict.*c.flag) << c.what << ": " << result.verdict.why;
    EXPECT_TRUE(result.failed()) << c.what;
    EXPECT_FALSE(result.verdict.recovered) << c.what;
  }
}

}  // namespace
}  // namespace vek::campaign
