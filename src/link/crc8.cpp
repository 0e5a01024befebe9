#include "link/crc8.h"

#include <array>
#include <cstddef>

namespace vek {
namespace {

// The standard 256-entry table of the reflected polynomial, built at compile time.
constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
    table[static_cast<std::size_t>(i)] = crc;
  }
  return table;
}
constexpr auto kTable = MakeTable();
static_assert(kTable[1] == 0x5E && kTable[2] == 0xBC && kTable[3] == 0xE2);

}  // namespace

uint8_t Crc8(const uint8_t* data, uint16_t count) {
  uint8_t crc = 0;
  for (uint16_t i = 0; i < count; ++i) crc = kTable[crc ^ data[i]];
  return crc;
}

}  // namespace vek
