// The station's live table as lines of text: one row per slot and the totals, drawn from its
// StationView alone, each line within the terminal's width.
#pragma once

#include <string>
#include <vector>

#include "station/station_view.h"

namespace vek::cli {

// A header, one row per slot (label, adapter's serial number, state with its details, the
// slot's passed and failed units) and the totals (passed, failed, yield, units per hour,
// elapsed m:ss; a line more while stopping). Every line is at most `width` display columns
// and holds no control character: a narrower width drops whole columns (the serial number
// first, then the counts), then cuts the label and the state's details with "…".
std::vector<std::string> StationTableLines(const StationView& view, int width);

// A slot's state as the table words it: "waiting", "updating 42% 512/1216", "passed V3.26
// 38 s", "failed: no answer", "removed". Made visible, without the suspect mark.
std::string SlotStateText(const SlotView& slot);

}  // namespace vek::cli
