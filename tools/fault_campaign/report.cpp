/*
 * Adds the results of single campaigns into counters for the whole sweep, words them as text and
 * decides whether the sweep passes. Totals::add takes each campaign's spec and result together;
 * PrintTotals and Passed then only read the sums. Nothing detects a campaign added twice, so the
 * caller must add each one once. CampaignLine needs no totals and describes one result by itself.
 */
#include "fault_campaign/report.h"

#include <sstream>

namespace vek::campaign {

namespace {

// Appends instead of stopping at the first failure, so `why` ends up naming every check that
// failed. An empty `why` is what Passed returns as success.
void Need(bool ok, const std::string& what, std::string& why) {
  if (!ok) why += (why.empty() ? "" : "; ") + what;
}

}  // namespace

void Totals::add(const CampaignSpec& spec, const CampaignResult& result) {
  ++campaigns;
  // PrintTotals gets its "others" by subtracting both of these counts, which holds as long as no
  // spec has both planned cuts and line faults.
  if (spec.plannedCuts > 0) ++cutCampaigns;
  if (spec.lineFaults) ++lineFaultCampaigns;
  cutsPlanned += spec.plannedCuts;
  cutsFired += result.trace.powerCuts;
  for (const auto& [kind, count] : result.trace.faultsByKind) faultsByKind[kind] += count;
  for (const auto& run : result.runs) {
    ++updaterRuns;
    // The first start is no repeat: 3 starts add 2. The guard keeps a run without any start line
    // from subtracting 1.
    if (run.starts > 1) automaticRepeats += run.starts - 1;
    // RunUpdater reports signal 0 for a hung run, so the signal test alone would let a killed
    // run's status in.
    if (!run.hung && run.signal == 0) ++exitStatuses[run.exitStatus];
  }
  const Verdict& v = result.verdict;
  // Each flag adds 0 or 1, so these count campaigns, and one campaign can raise several of them.
  // Only hungRuns counts runs.
  recovered += v.recovered;
  flashMismatches += v.flashMismatch;
  falseAccepts += v.falseAccept;
  vectorEarly += v.vectorEarly;
  for (const auto& run : result.runs) hungRuns += run.hung;
  undocumentedEnds += v.unexpectedEnd;
  portsHeld += v.portHeld;
  unrecovered += v.unrecovered;
  harnessErrors += !result.harnessError.empty();
}

// Summed afresh from the map on each call, so there is no second counter to keep in step with
// faultsByKind.
int Totals::lineFaults() const {
  int total = 0;
  for (const auto& [kind, count] : faultsByKind) total += count;
  return total;
}

std::string CampaignLine(const CampaignResult& result) {
  std::ostringstream line;
  line << (result.failed() ? "FAIL " : "ok   ") << result.name << ": " << result.runs.size() << " run(s), exit";
  long long ms = 0;
  for (const auto& run : result.runs) {
    // Hung comes first because such a run carries signal 0 and would otherwise be shown by its
    // exit status.
    line << ' ' << (run.hung ? std::string("hung") : run.signal ? "signal " + std::to_string(run.signal)
                                                                 : std::to_string(run.exitStatus));
    ms += run.took.count();
  }
  // The time is the sum over all runs; dividing by 1000.0 keeps the fraction, so 1250 ms prints as
  // 1.25 s.
  line << ", " << result.trace.powerCuts << " cut(s), " << result.trace.faults() << " fault(s), " << ms / 1000.0
       << " s";
  if (!result.verdict.why.empty()) line << " -- " << result.verdict.why;
  if (!result.harnessError.empty()) line << " -- harness: " << result.harnessError;
  if (!result.keptAt.empty()) line << " (files in " << result.keptAt << ")";
  return line.str();
}

void PrintTotals(std::FILE* out, const Totals& t) {
  std::fprintf(out, "campaigns: %d (power cuts %d, line faults at rates %d, others %d)\n", t.campaigns,
               t.cutCampaigns, t.lineFaultCampaigns, t.campaigns - t.cutCampaigns - t.lineFaultCampaigns);
  std::string kinds;
  for (const auto& [kind, count] : t.faultsByKind) {
    kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  }
  std::fprintf(out, "line faults injected: %d (%s)\n", t.lineFaults(), kinds.empty() ? "none" : kinds.c_str());
  std::string statuses;
  for (const auto& [status, count] : t.exitStatuses) {
    statuses += (statuses.empty() ? "" : ", ") + std::to_string(status) + ": " + std::to_string(count);
  }
  std::fprintf(out, "updater runs: %d (exit status %s), automatic repeats within them: %d\n", t.updaterRuns,
               statuses.empty() ? "-" : statuses.c_str(), t.automaticRepeats);
  std::fprintf(out, "power cuts planned: %d\n", t.cutsPlanned);
  std::fprintf(out, "vector block written early: %d\n", t.vectorEarly);
  std::fprintf(out, "undocumented ends: %d\n", t.undocumentedEnds);
  std::fprintf(out, "ports left unusable: %d\n", t.portsHeld);
  std::fprintf(out, "campaigns not recovered: %d\n", t.unrecovered);
  std::fprintf(out, "harness errors: %d\n", t.harnessErrors);
  std::fprintf(out, "points tried: %d\n", t.cutsFired);
  std::fprintf(out, "recovered: %d of %d campaigns\n", t.recovered, t.campaigns);
  std::fprintf(out, "flash mismatches: %d\n", t.flashMismatches);
  std::fprintf(out, "false accepts: %d\n", t.falseAccepts);
  std::fprintf(out, "hung runs: %d\n", t.hungRuns);
}

bool Passed(const Totals& t, Sweep sweep, bool whole, std::string& why) {
  why.clear();
  Need(t.flashMismatches == 0, "flash mismatches", why);
  Need(t.falseAccepts == 0, "false accepts", why);
  Need(t.vectorEarly == 0, "vector block written early", why);
  Need(t.hungRuns == 0, "hung runs", why);
  Need(t.undocumentedEnds == 0, "undocumented ends", why);
  Need(t.portsHeld == 0, "ports left unusable", why);
  Need(t.unrecovered == 0, "campaigns not recovered", why);
  Need(t.harnessErrors == 0, "harness errors", why);
  // Recovery does not replace the zero checks above: a recovered campaign can still have written
  // the vector block early or left the port held.
  Need(t.recovered == t.campaigns, "campaigns that did not end updated", why);
  // The minimums apply only to a complete CI sample. They look at cuts that fired, not cuts
  // planned, since a cut that never struck proves nothing.
  if (sweep == Sweep::Ci && whole) {
    Need(t.cutsFired >= kCiMinimumCutPoints, "fewer than " + std::to_string(kCiMinimumCutPoints) + " cut points", why);
    Need(t.lineFaults() >= kCiMinimumLineFaults,
         "fewer than " + std::to_string(kCiMinimumLineFaults) + " line faults", why);
  }
  return why.empty();
}

}  // namespace vek::campaign
