// The rows of the firmware overview, as both front ends show them: one per image header, the
// loaded file first when it is the selected source, then the embedded images from the last to
// the first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/file_header.h"

namespace vek {

inline constexpr std::array<const char*, 6> kOverviewColumns = {"Firmware", "Version", "Platform",
                                                                "Print",    "Date",    "BL"};

std::array<std::string, 6> OverviewRow(const TBl3FileHeader& header);
// The catalogue's sources (firmware/catalogue.h) of the rows, in the rows' order.
std::vector<int32_t> OverviewSources();
std::vector<TBl3FileHeader> OverviewHeaders();

}  // namespace vek
