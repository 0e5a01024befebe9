// --history --summary: the chosen entries of the update record counted per slot, so that a
// bad hub port or cable shows as a slot whose units fail, not as a run of bad units.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/update_record_reading.h"

namespace vek::cli {

struct SlotSummary {
  std::string slot;   // the station's slot as it was given; for a run outside a station, its port
  std::string label;  // the slot's short name in its latest entry that has one
  int passed = 0;     // units whose run ended with exit status 0
  int failed = 0;
  // Why the failed ones failed (the outcome's cause where the port did not open, else its
  // word), each with its count: the most frequent first, then by name.
  std::vector<std::pair<std::string, int>> failures;
};

// `entries` (oldest first) counted per slot, in the natural order of the slots' names
// (ports/port_name_order.h).
std::vector<SlotSummary> SummarizeBySlot(const std::vector<RecordObject>& entries);

// One row per slot under a header, with the record's text shown escaped (visible_text.h); with
// `json`, one object per slot.
void PrintSlotSummaries(const std::vector<SlotSummary>& summaries, bool json, std::FILE* out);

}  // namespace vek::cli
