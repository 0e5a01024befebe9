/*
 * Computes a CRC-8 over a span of bytes, lowest bit first; an empty span gives 0.
 */
#include "sim_crc8.h"

namespace vek::sim {

namespace {
constexpr uint8_t kReflectedPolynomial = 0x8C;
}

uint8_t Crc8(std::span<const uint8_t> bytes) {
  uint8_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // Has to be read before the shift drops this bit.
      const bool carry = (crc & 0x01) != 0;
      crc = static_cast<uint8_t>(crc >> 1);
      if (carry) crc ^= kReflectedPolynomial;
    }
  }
  return crc;
}

}  // namespace vek::sim
