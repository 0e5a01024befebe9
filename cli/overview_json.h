// The firmware overview as --info --json prints it: one object of type "image" per row of the
// overview (json_objects.h), in its order, the loaded file first when there is one, each with
// the header's fields as numbers and as the overview's words, and the SHA-256 of the records
// an update of it sends, as the summary of a run and the update record give it.
#pragma once

#include <chrono>
#include <string>

namespace vek::cli {

// Every object on a line of its own. `fileName` names the loaded file's image ("embedded" names
// the others, as in the update record).
std::string OverviewJson(const std::string& fileName, std::chrono::system_clock::time_point at);

}  // namespace vek::cli
