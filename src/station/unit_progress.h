// What one unit's update tells, as its slot's row: the JSON objects `vek720-update --port P
// --json` prints, one per line, and how that process ended. The station's driver and the
// several-port table of the command line both feed their children through here, so that a
// row means the same whichever shows it. No terminal matter here: the row's texts are raw
// (outside text included) and made visible by whoever draws them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "station/station_view.h"

namespace vek {

// One event of the child into its row:
// - a line that is no notification (code null: the attempt's start, a repeat's start) makes
//   the row Updating at 0 %;
// - progress (code 1) sets the percent, and the records sent of the image's total when the
//   event tells them ("records_sent", "record_total");
// - the image chosen (code 26, "Update VEK720 V3.26 BL3.0") is remembered as the version a
//   pass shows; success (code 0) makes the row Passed with it;
// - an error (code 10) or the end of an attempt on lost contact (code 13) makes it Failed,
//   with the reason's words from the `cause` when it names a known one, else from the error
//   code. A repeat that follows starts the row again.
// Every event carrying the adapter's serial number sets `serialNumber`. The counts, `took` and
// the label are the caller's. Anything else (not an object, a field of the wrong type or out
// of range, an over-long text, an unknown code) leaves the row as it was; nothing throws.
void ApplyUnitEvent(const nlohmann::json& event, SlotView& row) noexcept;

// The child's exit status, once it has ended: 0 passes the row (if no event did), another
// status fails a row that is still updating or passed, with that status's words; a row that
// failed already keeps its more exact reason.
void ApplyUnitExit(int exitStatus, SlotView& row) noexcept;

// The short words of an error code or exit status: "no answer", "echo differs", "port not
// ready", "cancelled", ...; "failed" for one without words of its own.
const char* ReasonWords(int code);

}  // namespace vek
