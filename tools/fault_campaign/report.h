// The figures of a sweep: what was injected, how the runs ended, and the counts that must be 0.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "fault_campaign/plan.h"
#include "fault_campaign/runner.h"

namespace vek::campaign {

struct Totals {
  int campaigns = 0;
  int cutCampaigns = 0;
  int lineFaultCampaigns = 0;
  int cutsPlanned = 0;
  int cutsFired = 0;  // "points tried": cuts that struck, from the traces
  std::map<std::string, int> faultsByKind;
  int updaterRuns = 0;
  int automaticRepeats = 0;
  std::map<int, int> exitStatuses;  // of the runs that ended by themselves

  int recovered = 0;
  int flashMismatches = 0;
  int falseAccepts = 0;
  int vectorEarly = 0;
  int hungRuns = 0;
  int undocumentedEnds = 0;
  int portsHeld = 0;
  int unrecovered = 0;
  int harnessErrors = 0;

  void add(const CampaignSpec& spec, const CampaignResult& result);
  int lineFaults() const;
};

// One line for a campaign: its verdict, its runs and what was injected.
std::string CampaignLine(const CampaignResult& result);

// Everything, the figures the README quotes last.
void PrintTotals(std::FILE* out, const Totals& totals);

// Whether the sweep proves what it must: nothing bricked, accepted wrongly, hung or left
// unexplained, and, with `whole` CI sample run, enough cuts and faults. `why` says what fell short.
bool Passed(const Totals& totals, Sweep sweep, bool whole, std::string& why);

}  // namespace vek::campaign
