// fault_campaign: runs vek720-update against vek720-sim under seeded power cuts and line
// faults, many campaigns side by side, and shows that no fault leaves a logger bricked, falsely
// reported updated, or stuck. The last lines are the figures the README quotes.
//
//   fault_campaign --sweep ci      the sample ctest runs (>= 100 cut points, >= 10,000 faults)
//   fault_campaign --sweep full    a cut after every record and at every step (~1,300 points)
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "fault_campaign/plan.h"
#include "fault_campaign/report.h"
#include "fault_campaign/runner.h"
#include "process/build_paths.h"

namespace {

using namespace vek::campaign;

// Campaigns mostly wait for time-outs, so many share the 2 cores of a build machine well.
constexpr int kDefaultJobs = 24;
// A progress line after this many campaigns, for the log of a long sweep.
constexpr int kProgressEvery = 25;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs vek720-update against vek720-sim under power cuts and line faults and checks that the "
               "logger always ends updated, never half-programmed, and that nothing hangs.",
               "fault_campaign"};
  std::string sweepName = "ci";
  uint32_t seed = 1;
  int jobs = kDefaultJobs;
  int lineFaultCampaigns = -1;
  int limit = 0;
  std::string match;
  bool verbose = false;
  bool keepFailed = true;
  bool keepAll = false;
  Programs programs{vek::build_paths::kSim, vek::build_paths::kUpdate, std::filesystem::temp_directory_path().string(), true};
  app.add_option("--sweep", sweepName, "ci: the sample for every commit; full: a cut after every record")
      ->check(CLI::IsMember({"ci", "full"}))
      ->capture_default_str();
  app.add_option("--seed", seed, "seed of the plan's random points and of every simulator")->capture_default_str();
  app.add_option("--jobs,-j", jobs, "campaigns side by side")->check(CLI::Range(1, 256))->capture_default_str();
  app.add_option("--line-fault-campaigns", lineFaultCampaigns,
                 "campaigns of random line faults at rates (default: 100 for ci, 0 for full)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--limit", limit, "run only the first N campaigns of the plan (a quick look; no minimum counts)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--match", match, "run only the campaigns whose name holds this text (no minimum counts)");
  app.add_option("--simulator", programs.simulator, "vek720-sim to use")->capture_default_str();
  app.add_option("--updater", programs.updater, "vek720-update to use")->capture_default_str();
  app.add_option("--work-dir", programs.workDir, "where campaigns keep their files")->capture_default_str();
  app.add_flag("!--discard-failed", keepFailed, "remove the files of failed campaigns too");
  app.add_flag("--keep-all", keepAll, "keep the files of every campaign, not only of the failed ones");
  app.add_flag("--verbose,-v", verbose, "one line per campaign");
  CLI11_PARSE(app, argc, argv);
  programs.keepFailed = keepFailed;
  programs.keepAll = keepAll;

  const Sweep sweep = sweepName == "full" ? Sweep::Full : Sweep::Ci;
  std::vector<CampaignSpec> plan = PlanCampaigns(sweep, seed, lineFaultCampaigns);
  const std::size_t planned = plan.size();
  if (!match.empty()) {
    std::erase_if(plan, [&](const CampaignSpec& spec) { return spec.name.find(match) == std::string::npos; });
  }
  if (limit > 0 && static_cast<std::size_t>(limit) < plan.size()) plan.resize(static_cast<std::size_t>(limit));
  const bool whole = plan.size() == planned;
  std::printf("fault_campaign: %zu campaigns (sweep %s, seed %u), %d side by side\n", plan.size(), sweepName.c_str(),
              seed, jobs);
  std::fflush(stdout);

  const auto started = std::chrono::steady_clock::now();
  std::vector<CampaignResult> results(plan.size());
  std::atomic<std::size_t> next{0};
  std::mutex printing;
  std::size_t done = 0;
  // The long campaigns first, so that the short ones fill the gaps at the end instead of a few
  // long ones running on alone.
  std::vector<std::size_t> order(plan.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return plan[a].runBound > plan[b].runBound; });
  const auto worker = [&] {
    for (std::size_t k = next++; k < plan.size(); k = next++) {
      const std::size_t i = order[k];
      results[i] = RunCampaign(plan[i], programs);
      const std::lock_guard lock(printing);
      ++done;
      if (verbose || results[i].failed()) std::printf("%s\n", CampaignLine(results[i]).c_str());
      if (done % kProgressEvery == 0 || done == plan.size()) {
        const auto minutes =
            std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - started).count();
        std::printf("[%zu/%zu] %.1f min\n", done, plan.size(), minutes);
      }
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  Totals totals;
  for (std::size_t i = 0; i < plan.size(); ++i) totals.add(plan[i], results[i]);
  std::string why;
  const bool passed = Passed(totals, sweep, whole, why);
  std::printf("%s\n", passed ? "PASSED" : ("FAILED: " + why).c_str());
  PrintTotals(stdout, totals);
  return passed ? 0 : 1;
}
