// One campaign from start to verdict: a simulator under its fault schedule on a pty of its
// own, vek720-update run against it until it succeeds or a run ends in something other than a
// documented failure (a technician starts the updater again after those), then the simulator
// stopped and its flash and trace judged.
#pragma once

#include <string>
#include <vector>

#include "fault_campaign/evidence.h"
#include "fault_campaign/plan.h"
#include "fault_campaign/verdict.h"

namespace vek::campaign {

struct Programs {
  std::string simulator;  // vek720-sim
  std::string updater;    // vek720-update
  std::string workDir;    // where each campaign gets its temporary directory
  bool keepFailed = true; // leave a failed campaign's directory behind for a look
  bool keepAll = false;   // leave every campaign's directory behind
};

// Updater runs per campaign. A run ends for good on a documented failure (a port that went
// away, a logger that rebooted into its application before the info request, ...); the next
// run must recover. Six covers the rare line-fault campaign whose logger is unplugged in
// several runs in a row.
inline constexpr int kMaxUpdaterRuns = 6;

struct CampaignResult {
  std::string name;
  std::vector<UpdaterRun> runs;
  TraceFacts trace;
  bool flashMatches = false;
  Verdict verdict;
  std::string harnessError;  // the campaign could not be run or read; counts as a failure
  std::string keptAt;        // the directory left behind, when it was
  int plannedCuts = 0;

  bool failed() const { return verdict.failed() || !harnessError.empty(); }
};

CampaignResult RunCampaign(const CampaignSpec& spec, const Programs& programs);

}  // namespace vek::campaign
