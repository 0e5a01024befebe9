// CRC-8 of the command frames (Dallas/Maxim 1-Wire, reflected polynomial 0x8C, initial 0).
// Computed bit by bit on purpose: the updater uses the table form, so the two
// implementations check each other in every exchange the tests run.
#pragma once

#include <cstdint>
#include <span>

namespace vek::sim {

uint8_t Crc8(std::span<const uint8_t> bytes);

}  // namespace vek::sim
