#include "fault_campaign/runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "process/child.h"
#include "process/files.h"

namespace vek::campaign {

using process::Child;
using process::ChildEnd;
using process::MakeTempDir;
using process::ReadFile;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The simulator serves within milliseconds; this covers a machine loaded by the other campaigns.
constexpr auto kSimStartBound = 10s;
// Both programs stop at once on SIGTERM (the updater at its next exchange attempt, well under
// a second); past this they are killed.
constexpr auto kStopGrace = 5s;
// An unplugged simulator offers its port again after --replug-ms (1 s by default).
constexpr auto kPortBackBound = 5s;
// How often a wait for a file or a port looks again.
constexpr auto kPoll = 10ms;

constexpr const char* kServingLine = "vek720-sim: serving on ";

bool WaitUntilServing(Child& sim, const std::string& stdoutPath) {
  const auto deadline = Clock::now() + kSimStartBound;
  while (Clock::now() < deadline && sim.running()) {
    const std::string out = ReadFile(stdoutPath);
    if (const auto at = out.find(kServingLine); at != std::string::npos && out.find('\n', at) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

void WaitForPath(const std::string& path, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!std::filesystem::exists(path) && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
}

// The port as the next program would take it: opened and locked exclusively, as the updater does.
bool PortOpensAgain(const std::string& port) {
  WaitForPath(port, kPortBackBound);
  const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return locked;
}

// Workers the updater started: each begins with the start line, which carries no code.
int CountStarts(const std::string& json) {
  int starts = 0;
  for (std::size_t at = json.find("\"code\":null"); at != std::string::npos; at = json.find("\"code\":null", at + 1)) {
    ++starts;
  }
  return starts;
}

UpdaterRun RunUpdater(const Programs& programs, const std::string& port, const std::string& dir, int index,
                      std::chrono::seconds bound) {
  const std::string stem = dir + "/update-" + std::to_string(index);
  // Thousands of runs would only churn the user's own update record.
  Child updater({programs.updater, "--port", port, "--yes", "--max-repeats", "0", "--json", "--no-record"},
                stem + ".json", stem + ".err");
  const ChildEnd end = updater.wait(bound, kStopGrace);
  UpdaterRun run;
  run.exitStatus = end.exitStatus;
  run.signal = end.timedOut ? 0 : end.signal;
  run.hung = end.timedOut;
  run.took = end.took;
  run.starts = CountStarts(ReadFile(stem + ".json"));
  run.portReopened = PortOpensAgain(port);
  return run;
}

}  // namespace

CampaignResult RunCampaign(const CampaignSpec& spec, const Programs& programs) {
  CampaignResult result;
  result.name = spec.name;
  result.plannedCuts = spec.plannedCuts;
  std::string dir;
  try {
    dir = MakeTempDir(programs.workDir, "vek-campaign-");
  } catch (const std::exception& e) {
    result.harnessError = e.what();
    return result;
  }

  const std::string port = dir + "/tty";
  std::vector<std::string> simArgs{programs.simulator, "--link", port, "--trace", dir + "/trace.txt",
                                   "--flash-dump", dir + "/flash.txt", "--seed", std::to_string(spec.seed)};
  simArgs.insert(simArgs.end(), spec.simArgs.begin(), spec.simArgs.end());
  try {
    Child sim(simArgs, dir + "/sim.out", dir + "/sim.err");
    if (!WaitUntilServing(sim, dir + "/sim.out")) {
      result.harnessError = "the simulator did not start: " + ReadFile(dir + "/sim.err");
    } else {
      for (int i = 1; i <= kMaxUpdaterRuns; ++i) {
        WaitForPath(port, kPortBackBound);
        const UpdaterRun run = RunUpdater(programs, port, dir, i, spec.runBound);
        result.runs.push_back(run);
        if (run.hung || run.signal != 0 || !IsDocumentedFailure(run.exitStatus)) break;
      }
    }
    const ChildEnd simEnd = sim.stop(kStopGrace);
    if (result.harnessError.empty() && simEnd.exitStatus != 0) {
      result.harnessError = "the simulator ended with status " + std::to_string(simEnd.exitStatus) + ", signal " +
                            std::to_string(simEnd.signal) + ": " + ReadFile(dir + "/sim.err");
    }
  } catch (const std::exception& e) {
    result.harnessError = e.what();
  }

  result.trace = ReadTrace(ReadFile(dir + "/trace.txt"), spec.startsInApplication);
  const auto flash = ParseFlashDump(ReadFile(dir + "/flash.txt"));
  if (!flash && result.harnessError.empty()) result.harnessError = "the flash dump cannot be read";
  result.flashMatches = flash && FlashDigest(*flash) == ExpectedAfterUpdate().digest;
  result.verdict = Judge(result.runs, result.trace, result.flashMatches, ExpectedAfterUpdate().imageBlocks);

  if (programs.keepAll || (result.failed() && programs.keepFailed)) {
    result.keptAt = dir;
  } else {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return result;
}

}  // namespace vek::campaign
