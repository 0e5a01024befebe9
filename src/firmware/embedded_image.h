#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "firmware/file_header.h"

namespace vek {

// The image compiled into the program: VEK720 firmware 3.26 for platform 15, print 19,
// bootloader 3.0. Both constants are generated at build time from the firmware file
// src/firmware/images/VEK720_V3_26_PF15_PR19_BL3_0.fw; nothing is read at run time.

inline constexpr std::size_t kEmbeddedFWLineCount = 1216;

extern const TBl3FileHeader EmbeddedFWHeader;

// Record lines without line terminator: 1,215 data records (the one at address 0x03DF,
// index 473, is the vector record sent last) and ":00000001FF" at index 1215.
extern const std::array<std::string_view, kEmbeddedFWLineCount> EmbeddedFWLines;

}  // namespace vek
