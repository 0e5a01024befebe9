// What the sweeps cover: every step, the records that matter, every fault kind, and only
// points and faults the simulator accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fault_campaign/plan.h"
#include "fault_plan.h"
#include "power_cut.h"

namespace vek::campaign {
namespace {

// Checks the sweep plans without running a campaign. Read walks the simulator options of a whole
// plan, parses them with the simulator's own parsers and gathers what they cover into one
// Coverage; the tests compare that summary with the expected steps, records and fault kinds. Read
// also has expectations of its own, such as a positive run bound and distinct seeds, so calling it
// is already part of a test. The last test compares plans with each other and needs no Coverage.
struct Coverage {
  std::set<sim::PowerStep> steps;
  std::set<uint32_t> cutRecords;                    // records with any record point
  // Keyed by record number, so a record cut at one step can be told from one cut at all four.
  std::map<uint32_t, std::set<sim::PowerStep>> recordSteps;
  std::set<std::string> scheduledKinds, rateKinds;
  int plannedCuts = 0;
  std::set<uint32_t> seeds;
};

// Reads every campaign's simulator options back with the simulator's own parsers.
Coverage Read(const std::vector<CampaignSpec>& plan) {
  Coverage c;
  for (const auto& spec : plan) {
    c.plannedCuts += spec.plannedCuts;
    c.seeds.insert(spec.seed);
    EXPECT_GT(spec.runBound.count(), 0) << spec.name;
    const auto& a = spec.simArgs;
    // Each option is looked at together with the argument after it, so the loop stops one short of
    // the end. Adding to i rather than subtracting from size() keeps an empty list from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == "--power-cut") {
        const auto point = sim::ParsePowerCut(a[i + 1]);
        EXPECT_TRUE(point) << spec.name << ": " << a[i + 1];
        if (!point) continue;
        c.steps.insert(point->step);
        // Depends on PowerStep keeping the record steps next to each other: this range has to hold
        // the four steps the CI test counts for each record. Outside it, n is not taken as a
        // record number.
        if (point->step >= sim::PowerStep::BeforeRecord && point->step <= sim::PowerStep::AfterEcho) {
          c.cutRecords.insert(point->n);
          c.recordSteps[point->n].insert(point->step);
        }
      } else if (a[i] == "--fault") {
        const auto fault = sim::ParseScheduledFault(a[i + 1]);
        EXPECT_TRUE(fault) << spec.name << ": " << a[i + 1];
        if (fault) c.scheduledKinds.insert(std::string(sim::FaultKindName(fault->kind)));
      } else if (a[i] == "--fault-rate") {
        const auto rate = sim::ParseFaultRate(a[i + 1]);
        EXPECT_TRUE(rate && rate->probability > 0) << spec.name << ": " << a[i + 1];
        if (rate) c.rateKinds.insert(std::string(sim::FaultKindName(rate->kind)));
      }
    }
  }
  // The set drops duplicates, so the sizes agree only when no seed occurs twice.
  EXPECT_EQ(c.seeds.size(), plan.size()) << "two campaigns share a seed";
  return c;
}

std::set<std::string> AllKindNames() {
  std::set<std::string> names;
  for (auto kind : sim::AllFaultKinds()) names.insert(std::string(sim::FaultKindName(kind)));
  return names;
}

// Both sweeps are compared with this set for equality, so a new step that a sweep uses has to be
// added here too.
const std::set<sim::PowerStep> kEveryStep{
    sim::PowerStep::BeforeWake,   sim::PowerStep::AfterIdentify, sim::PowerStep::AfterEnterBootloader,
    sim::PowerStep::AfterInfo,    sim::PowerStep::AfterFlashRead, sim::PowerStep::AfterProgramStart,
    sim::PowerStep::BeforeRecord, sim::PowerStep::RecordByte,    sim::PowerStep::MidEcho,
    sim::PowerStep::AfterEcho,    sim::PowerStep::AfterVector,   sim::PowerStep::AfterExit};

TEST(Plan, RecordsThatMatterAreTheEndsAndTheVectorsNeighbours) {
  // First two; the vector record's neighbours in the image, lines 472 (record 473) and 474
  // (record 474, the first after the held-back line); the last two others; the vector record.
  EXPECT_EQ(RecordsThatMatter(), (std::vector<uint32_t>{1, 2, 473, 474, 1213, 1214, 1215}));
}

TEST(Plan, CiSampleCoversEveryStepRecordAndFaultKind) {
  const auto plan = PlanCampaigns(Sweep::Ci, 1);
  const Coverage c = Read(plan);
  EXPECT_EQ(c.steps, kEveryStep);
  for (uint32_t n : RecordsThatMatter()) {
    // at() throws for a record with no cut at all, which fails the test as well.
    EXPECT_EQ(c.recordSteps.at(n).size(), 4u) << "record " << n << " lacks a kind of record point";
  }
  EXPECT_GE(c.plannedCuts, kCiMinimumCutPoints);
  EXPECT_EQ(c.scheduledKinds, AllKindNames());
  EXPECT_EQ(c.rateKinds, AllKindNames());
  const auto rateCampaigns = std::count_if(plan.begin(), plan.end(), [](const auto& s) { return s.lineFaults; });
  EXPECT_EQ(rateCampaigns, kCiLineFaultCampaigns);
}

TEST(Plan, FullSweepCutsAfterEveryRecordAndAtEveryStep) {
  const auto plan = PlanCampaigns(Sweep::Full, 1);
  const Coverage c = Read(plan);
  EXPECT_EQ(c.steps, kEveryStep);
  for (uint32_t n = 1; n <= 1215; ++n) {
    // count() is asked first, so a record without any cut fails with its number instead of
    // throwing from at().
    ASSERT_TRUE(c.recordSteps.count(n) && c.recordSteps.at(n).count(sim::PowerStep::AfterEcho)) << "record " << n;
  }
  // The cuts after each record take 1215 of these, which leaves 75 to 135 for the other points.
  EXPECT_GE(c.plannedCuts, 1290);
  EXPECT_LE(c.plannedCuts, 1350);
  EXPECT_TRUE(c.rateKinds.empty());
}

TEST(Plan, TheSeedFixesThePlan) {
  const auto names = [](uint32_t seed) {
    std::vector<std::string> all;
    for (const auto& spec : PlanCampaigns(Sweep::Ci, seed)) all.push_back(spec.name + " " + std::to_string(spec.seed));
    return all;
  };
  EXPECT_EQ(names(7), names(7));
  EXPECT_NE(names(7), names(8));
  // The third argument adds campaigns on top of the sweep: 3 gives three more than 0.
  EXPECT_EQ(PlanCampaigns(Sweep::Ci, 1, 3).size(), PlanCampaigns(Sweep::Ci, 1, 0).size() + 3);
}

}  // namespace
}  // namespace vek::campaign
