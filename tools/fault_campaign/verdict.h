// The judgement on one campaign: how its updater runs ended and whether the logger came out of
// it updated, untouched, or (the one thing that must never happen) able to start a half image.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "fault_campaign/evidence.h"

namespace vek::campaign {

// How one run of vek720-update ended.
struct UpdaterRun {
  int exitStatus = -1;      // the process's exit status; -1 when a signal ended it
  int signal = 0;           // the signal that ended it, 0 when it exited
  bool hung = false;        // it ran past its bound and was killed
  bool portReopened = true; // the port could be opened again after it ended
  int starts = 0;           // workers it started: 1 + its automatic repeats
  std::chrono::milliseconds took{0};
};

// Exit statuses the README documents for an update that could not be completed: the run is
// then over, the port closed, and starting the updater again is the technician's next step.
bool IsDocumentedFailure(int exitStatus);

struct Verdict {
  bool recovered = false;      // a run succeeded and the flash equals the image
  bool falseAccept = false;    // a run reported success with the flash not equal to the image
  bool flashMismatch = false;  // the logger would start an application from a flash that is not the image
  bool vectorEarly = false;    // the vector block went in while other image blocks were missing
  bool hung = false;           // a run was killed at its time bound
  bool unexpectedEnd = false;  // a run ended in a way the README does not document (crash, status 1, ...)
  bool portHeld = false;       // after a run the port could not be opened again
  bool unrecovered = false;    // every run ended in a documented failure

  bool failed() const {
    return falseAccept || flashMismatch || vectorEarly || hung || unexpectedEnd || portHeld || unrecovered;
  }
  std::string why;  // what went wrong, for the report; empty when nothing did
};

// `flashMatches`: the dump equals the expected flash; `imageBlocks`: data records in the image.
Verdict Judge(const std::vector<UpdaterRun>& runs, const TraceFacts& trace, bool flashMatches,
              std::size_t imageBlocks);

}  // namespace vek::campaign
