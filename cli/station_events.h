// The station's events as a face that prints one line per event shows them: words for a
// terminal or a log (`slot B3: passed V3.26 in 38 s`), one JSON object for --json, and the
// summary at the end.
#pragma once

#include <chrono>
#include <string>

#include "station/station.h"

namespace vek::cli {

// The words of `event` (the row of its slot in `view` tells the rest); empty for none.
std::string EventLine(const StationEvent& event, const StationView& view, int suspectAfter);
// The same as one JSON object of type "station" (json_objects.h), with the slot's name as given
// and its label; `at` is when it is said.
std::string EventJson(const StationEvent& event, const StationView& view, int suspectAfter,
                      std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// How the station ended: passed, failed, yield, units per hour, elapsed, the suspect slots.
std::string SummaryLine(const StationView& view, int status);
// The same as one JSON object of type "station_summary".
std::string SummaryJson(const StationView& view, int status,
                        std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace vek::cli
