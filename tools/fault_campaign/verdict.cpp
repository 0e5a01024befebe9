/*
 * Turns the evidence of one campaign into a Verdict: how each updater run ended, when the vector
 * block was written, and whether the flash bears out a reported success. The flags are not
 * exclusive, and each one that marks a failure also adds its reason to `why`.
 */
#include "fault_campaign/verdict.h"

#include <algorithm>

namespace vek::campaign {

namespace {

void Add(std::string& why, const std::string& what) { why += (why.empty() ? "" : "; ") + what; }

}  // namespace

// RunCampaign starts the updater again only while this returns true, so a status added here also
// earns a further run. Status 0 is not listed, which ends that loop on success.
bool IsDocumentedFailure(int exitStatus) {
  // 10, 11: port; 30: no answer; 40, 42 to 47: refused or failed update. 20 (cancelled) is
  // left out: nobody cancels here, and 1 and 2 are no outcome of an update.
  constexpr int kDocumented[] = {10, 11, 30, 40, 42, 43, 44, 45, 46, 47};
  return std::find(std::begin(kDocumented), std::end(kDocumented), exitStatus) != std::end(kDocumented);
}

Verdict Judge(const std::vector<UpdaterRun>& runs, const TraceFacts& trace, bool flashMatches,
              std::size_t imageBlocks) {
  Verdict v;
  bool succeeded = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const UpdaterRun& run = runs[i];
    const std::string which = "run " + std::to_string(i + 1);
    if (run.hung) {
      v.hung = true;
      Add(v.why, which + " hung (killed after " + std::to_string(run.took.count()) + " ms)");
      // Skips the port check too, so a hung run is not also reported as holding the port.
      continue;
    }
    if (run.signal != 0) {
      v.unexpectedEnd = true;
      Add(v.why, which + " died of signal " + std::to_string(run.signal));
    } else if (run.exitStatus == 0) {
      succeeded = true;
    } else if (!IsDocumentedFailure(run.exitStatus)) {
      v.unexpectedEnd = true;
      Add(v.why, which + " ended with undocumented status " + std::to_string(run.exitStatus));
    }
    if (!run.portReopened) {
      v.portHeld = true;
      Add(v.why, "after " + which + " the port could not be opened again");
    }
  }

  for (std::size_t blocks : trace.vectorAfterBlocks) {
    // The vector block itself makes up the 1: with 1215 image blocks, 1214 earlier blocks pass and
    // 1213 are flagged. Adding on the left also avoids wrapping below zero when imageBlocks is 0.
    if (blocks + 1 < imageBlocks) {
      v.vectorEarly = true;
      Add(v.why, "vector block programmed after only " + std::to_string(blocks) + " of " +
                     std::to_string(imageBlocks - 1) + " other blocks");
    }
  }

  v.recovered = succeeded && flashMatches;
  v.falseAccept = succeeded && !flashMatches;
  if (v.falseAccept) Add(v.why, "success reported, flash differs from the image");
  // An erase means the logger's old application is gone; from then on only the full image may start.
  v.flashMismatch = trace.erases > 0 && trace.applicationWouldStart && !flashMatches;
  if (v.flashMismatch) Add(v.why, "the logger would start an application from a flash that is not the image");
  // Hung and unexpected ends already explain a missing success. With no runs at all this is set.
  v.unrecovered = !succeeded && !v.hung && !v.unexpectedEnd;
  if (v.unrecovered) Add(v.why, "no run succeeded");
  return v;
}

}  // namespace vek::campaign
