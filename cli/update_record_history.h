// --history: the update record read back, chosen and printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/update_record_options.h"

namespace vek::cli {

// --history: the record's entries oldest first, those of `ports` (any when empty), of the
// adapter serial number and since the time chosen; a table, or with `json` the lines as JSON.
// A port named by its adapter (serial:, location:) picks the entries whose adapter it names,
// whatever device name the run was given; serial numbers match whatever their letter case.
// With --summary, the entries chosen are counted per slot instead (update_record_history_summary.h);
// with --csv they are written as CSV (update_record_history_csv.h).
// Outside text is shown escaped (see visible_text.h). Lines that are not entries are named on
// `err`, and so is a record that does not exist (which is no failure: status 0, nothing on
// `out`). Returns the exit status.
int PrintHistory(const RecordChoice& choice, const std::vector<std::string>& ports, bool json, std::FILE* out,
                 std::FILE* err = stderr);

// A UTC time as --since takes it and the record writes it: "2026-12-17", "2026-12-17T08:00",
// "2026-12-17 08:00:00", "2026-12-17T07:24:34.123Z" (a fraction of one to three digits, "Z"
// optional), as "2026-12-17T07:24:34.123", which sorts as the time does. Empty when it is none
// of these or names a date or time that does not exist, with the reason in `why`.
std::string NormalizedSince(const std::string& text, std::string* why = nullptr);

}  // namespace vek::cli
