// CRC-8 of the command frames: Dallas/Maxim 1-Wire (CRC-8/MAXIM-DOW), polynomial 0x31
// reflected (0x8C), initial value 0, no final XOR; check value 0xA1 over "123456789".
#pragma once

#include <cstdint>

namespace vek {

uint8_t Crc8(const uint8_t* data, uint16_t count);

// Joins two answer bytes into a word, the first byte high: the logger sends words high byte first.
constexpr uint16_t BytesToWord(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

}  // namespace vek
