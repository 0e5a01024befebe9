// Which campaigns a sweep runs: power cuts at every step of an update and at chosen records,
// single faults at the points that matter, and seeded random line faults of every kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::campaign {

struct CampaignSpec {
  std::string name;                  // for the report: "cut after-echo:17", "faults rate #12"
  std::vector<std::string> simArgs;  // simulator options beyond link, trace, dump and seed
  uint32_t seed = 1;                 // the simulator's --seed
  bool startsInApplication = true;
  int plannedCuts = 0;
  bool lineFaults = false;           // a campaign of random line faults at a rate
  std::chrono::seconds runBound{0};  // one updater run past this counts as hung
};

enum class Sweep {
  Ci,    // a sample for every commit: >= 100 cut points, >= 10,000 line faults
  Full,  // a cut after every record and at every step, for the README's figures
};

// The least a CI sample must show, or it proves too little; the driver fails below them.
inline constexpr int kCiMinimumCutPoints = 100;
inline constexpr int kCiMinimumLineFaults = 10000;
// Random line-fault campaigns in the CI sample unless the command line says otherwise; about
// 130 faults each, with the runs they cause to be repeated.
inline constexpr int kCiLineFaultCampaigns = 100;

// The campaigns of `sweep`, in a fixed order for a given seed. `lineFaultCampaigns` < 0 takes
// the sweep's own number.
std::vector<CampaignSpec> PlanCampaigns(Sweep sweep, uint32_t seed, int lineFaultCampaigns = -1);

// The data records a sample of cuts has to include: the first two, the vector record (sent
// last), the two sent before it, and the records of the image lines on either side of the
// vector record's line. Record numbers count from 1 in the order of a clean run.
std::vector<uint32_t> RecordsThatMatter();

}  // namespace vek::campaign
