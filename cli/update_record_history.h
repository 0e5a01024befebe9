// --history: the update record read back, chosen and printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/update_record_options.h"

namespace vek::cli {

// --history: the record's entries oldest first, those of `ports` (any when empty), of the
// adapter serial number and since the time chosen; a table, or with `json` the lines as they
// are. Lines that are not entries are named on `err`. Returns the exit status.
int PrintHistory(const RecordChoice& choice, const std::vector<std::string>& ports, bool json, std::FILE* out,
                 std::FILE* err = stderr);

// "2026-12-17", "2026-12-17T08:00", "2026-12-17 08:00:00Z" (UTC) as "2026-12-17T08:00:00";
// empty when it is none of these.
std::string NormalizedSince(const std::string& text);

}  // namespace vek::cli
