#include "fault_campaign/plan.h"

#include <set>

#include "answer_faults.h"
#include "fault_campaign/evidence.h"
#include "fault_plan.h"
#include "power_cut.h"

namespace vek::campaign {

namespace {

// A clean update takes about 3 s against the unpaced simulator; one cut adds a retry, at worst a
// repeat of the whole run (1.5 s pause and the records again) and a second run of the updater.
// Ten times that marks a hang.
constexpr std::chrono::seconds kCutRunBound{120};
// A run with random faults at the rates below takes 30 to 60 s, repeats included.
constexpr std::chrono::seconds kLineFaultRunBound{600};
// A single targeted fault costs at most one repeat.
constexpr std::chrono::seconds kTargetedRunBound{120};

// Per answer. The kinds the host rides out with its five attempts come often; those that make
// it start over (mismatch, silence) or end the run (unplug) come rarely enough that a run still
// finishes in a few tries.
struct Rate {
  const char* kind;
  const char* probability;
};
constexpr Rate kLineFaultRates[] = {
    {"drop", "0.015"},     {"lost-echo", "0.01"}, {"corrupt", "0.015"}, {"truncate", "0.015"},
    {"garbage", "0.015"},  {"duplicate", "0.015"}, {"delay", "0.01"},  {"mismatch", "0.0003"},
    {"silent", "0.0001"},  {"unplug", "0.0001"},
};

// Characters after which a line is cut: its length known, its type known, the middle, all but
// the last. (A cut before the first character is before-record.)
constexpr uint32_t kCutCharacters[] = {3, 9, 70, sim::kDataLineChars - 1};

// The steps of a run for a logger that runs its application, in their order.
const std::vector<std::string> kStepsFromApplication{
    "before-wake", "before-wake:2",       "after-identify", "after-enter-bootloader", "after-identify:2",
    "after-info",  "after-flash-read",    "after-program-start", "after-vector",       "after-exit",
    "after-identify:3"};
// The same for a logger already in its bootloader: one identify less, no enter-bootloader.
const std::vector<std::string> kStepsFromBootloader{
    "before-wake",  "after-identify", "after-info", "after-flash-read", "after-program-start",
    "after-vector", "after-exit",     "after-identify:2"};

std::vector<std::string> RecordCuts(uint32_t n, bool withAfterEcho) {
  std::vector<std::string> cuts{"before-record:" + std::to_string(n)};
  for (uint32_t k : kCutCharacters) cuts.push_back("record-byte:" + std::to_string(n) + ":" + std::to_string(k));
  cuts.push_back("mid-echo:" + std::to_string(n));
  if (withAfterEcho) cuts.push_back("after-echo:" + std::to_string(n));
  return cuts;
}

class Planner {
 public:
  explicit Planner(uint32_t seed) : seed_(seed), dice_(seed) {}

  void cut(const std::vector<std::string>& points, std::vector<std::string> extra = {}, bool inApp = true) {
    CampaignSpec spec;
    spec.name = "cut";
    for (const auto& p : points) {
      spec.name += " " + p;
      spec.simArgs.insert(spec.simArgs.end(), {"--power-cut", p});
    }
    if (!inApp) spec.name += " (bootloader at start)";
    for (const auto& e : extra) spec.name += " " + e;
    spec.simArgs.insert(spec.simArgs.end(), extra.begin(), extra.end());
    if (!inApp) spec.simArgs.insert(spec.simArgs.end(), {"--mode", "bootloader"});
    spec.startsInApplication = inApp;
    spec.plannedCuts = static_cast<int>(points.size());
    spec.runBound = kCutRunBound;
    add(std::move(spec));
  }

  void targeted(const std::string& fault) {
    CampaignSpec spec;
    spec.name = "fault " + fault;
    spec.simArgs = {"--fault", fault};
    spec.runBound = kTargetedRunBound;
    add(std::move(spec));
  }

  void lineFaults(int index) {
    CampaignSpec spec;
    spec.name = "faults at rates #" + std::to_string(index);
    for (const Rate& r : kLineFaultRates) {
      spec.simArgs.insert(spec.simArgs.end(), {"--fault-rate", std::string(r.kind) + "=" + r.probability});
    }
    spec.lineFaults = true;
    spec.runBound = kLineFaultRunBound;
    add(std::move(spec));
  }

  std::string randomRecordCut() {
    const uint32_t n = 1 + dice_.below(ExpectedAfterUpdate().vectorRecordNumber);
    switch (dice_.below(4)) {
      case 0: return "before-record:" + std::to_string(n);
      case 1: {
        const uint32_t chars = 1 + dice_.below(sim::kDataLineChars - 1);
        return "record-byte:" + std::to_string(n) + ":" + std::to_string(chars);
      }
      case 2: return "mid-echo:" + std::to_string(n);
      default: return "after-echo:" + std::to_string(n);
    }
  }

  std::vector<CampaignSpec> take() { return std::move(specs_); }

 private:
  void add(CampaignSpec spec) {
    // Every campaign its own seed, fixed by the sweep's seed and its place in the plan.
    spec.seed = seed_ * 1000003u + static_cast<uint32_t>(specs_.size());
    specs_.push_back(std::move(spec));
  }

  uint32_t seed_;
  sim::FaultDice dice_;
  std::vector<CampaignSpec> specs_;
};

void StepCuts(Planner& plan) {
  for (const auto& step : kStepsFromApplication) plan.cut({step});
  for (const auto& step : kStepsFromBootloader) plan.cut({step}, {}, false);
}

}  // namespace

std::vector<uint32_t> RecordsThatMatter() {
  const ExpectedFlash& image = ExpectedAfterUpdate();
  const uint32_t vector = image.vectorRecordNumber;
  std::set<uint32_t> records{1, 2, vector - 2, vector - 1, vector};
  // The image lines on either side of the vector record's line (the image has gaps in its
  // addresses, so these need not be the adjacent blocks).
  const std::size_t vectorLine = image.sendOrder.back();
  for (std::size_t i = 0; i < image.sendOrder.size(); ++i) {
    if (image.sendOrder[i] + 1 == vectorLine || image.sendOrder[i] == vectorLine + 1) {
      records.insert(static_cast<uint32_t>(i + 1));
    }
  }
  return {records.begin(), records.end()};
}

std::vector<CampaignSpec> PlanCampaigns(Sweep sweep, uint32_t seed, int lineFaultCampaigns) {
  Planner plan(seed);
  const uint32_t vector = ExpectedAfterUpdate().vectorRecordNumber;
  StepCuts(plan);

  if (sweep == Sweep::Full) {
    // A cut after every record, and the other record points at the records that matter and
    // every fiftieth record.
    for (uint32_t n = 1; n <= vector; ++n) plan.cut({"after-echo:" + std::to_string(n)});
    for (uint32_t n : RecordsThatMatter()) {
      for (const auto& point : RecordCuts(n, false)) plan.cut({point});
    }
    for (uint32_t n = 50; n < vector; n += 50) plan.cut({"mid-echo:" + std::to_string(n)});
  } else {
    for (uint32_t n : RecordsThatMatter()) {
      for (const auto& point : RecordCuts(n, true)) plan.cut({point});
    }
    constexpr int kRandomRecordCuts = 30;
    for (int i = 0; i < kRandomRecordCuts; ++i) plan.cut({plan.randomRecordCut()});
    // Two cuts in one campaign: the second in the same run, or in the run that the first one made
    // the updater (or the technician) start again.
    plan.cut({"after-enter-bootloader", "after-echo:100"});
    plan.cut({"mid-echo:" + std::to_string(vector), "after-echo:" + std::to_string(vector + 85)});
    for (int i = 0; i < 3; ++i) plan.cut({plan.randomRecordCut(), plan.randomRecordCut()});
    // A logger that boots at once, and one that takes longer than the updater's five attempts.
    plan.cut({"after-echo:500"}, {"--boot-ms", "0"});
    for (const auto& point : {std::string("after-echo:500"), std::string("after-identify:2"),
                              "mid-echo:" + std::to_string(vector)}) {
      plan.cut({point}, {"--boot-ms", "3000"});
    }

    // Each kind of fault once, at the exchanges that steer the update: the first identify, the
    // one in the bootloader and the last; info, flash read, programming start and exit; the
    // first record and the vector record.
    const std::vector<std::string> where{"frame:3",   "frame:5",   "frame:6",   "request:1", "request:2",
                                         "request:3", "request:4", "record:1", "record:" + std::to_string(vector)};
    for (sim::FaultKind kind : sim::AllFaultKinds()) {
      for (const auto& w : where) plan.targeted(std::string(sim::FaultKindName(kind)) + "@" + w);
    }
  }

  const int faultCampaigns = lineFaultCampaigns >= 0 ? lineFaultCampaigns
                             : sweep == Sweep::Ci     ? kCiLineFaultCampaigns
                                                      : 0;
  for (int i = 0; i < faultCampaigns; ++i) plan.lineFaults(i + 1);
  return plan.take();
}

}  // namespace vek::campaign
