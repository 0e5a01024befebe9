#include "firmware/hex_record.h"

namespace vek {
namespace {

// Decodes the pair at p; false, with out untouched, when either character is no digit.
bool DecodePair(const char* p, uint8_t& out) {
  uint8_t high = 0;
  uint8_t low = 0;
  if (!HexDigitValue(p[0], high) || !HexDigitValue(p[1], low)) return false;
  out = static_cast<uint8_t>(high << 4 | low);
  return true;
}

}  // namespace

bool HexDigitValue(char c, uint8_t& value) {
  if (c >= '0' && c <= '9') {
    value = static_cast<uint8_t>(c - '0');
    return true;
  }
  if (c >= 'A' && c <= 'F') {
    value = static_cast<uint8_t>(c - 'A' + 10);
    return true;
  }
  return false;
}

char HexNibbleChar(uint8_t b) {
  const uint8_t n = b & 0x0F;
  return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10);
}

uint8_t HexTextChecksum(const char* p, int n) {
  uint8_t sum = 0;
  for (int i = 0; i < n; ++i, p += 2) {
    uint8_t high = 0;
    uint8_t low = 0;
    HexDigitValue(p[0], high);  // a non-digit leaves its nibble at 0
    HexDigitValue(p[1], low);
    sum = static_cast<uint8_t>(sum + (high << 4 | low));
  }
  return static_cast<uint8_t>(0x100 - sum);
}

bool HexCodec::FormatHexRecord() {
  // clear() keeps the reserved buffer (assigning a literal here also trips GCC 12's
  // -Wrestrict false positive at -O2).
  HexLine.clear();
  HexLine += ':';
  const uint8_t length = HexRecord[0];
  if (length > kHexMaxDataLength) return false;

  uint8_t sum = 0;
  for (std::size_t i = 0; i < std::size_t{length} + 4; ++i) {
    const uint8_t b = HexRecord[i];
    HexLine += HexNibbleChar(b >> 4);
    HexLine += HexNibbleChar(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  const uint8_t checksum = static_cast<uint8_t>(0x100 - sum);
  HexLine += HexNibbleChar(checksum >> 4);
  HexLine += HexNibbleChar(checksum);
  return true;
}

bool HexCodec::ParseHexRecord() {
  const std::string& line = HexLine;
  if (line.size() < kHexRecordOverhead) return false;
  if (line[0] != ':') return false;

  uint8_t length = 0;
  if (!DecodePair(&line[1], length)) return false;
  HexRecord[0] = length;  // stored before the range check, as callers may inspect it
  if (length > kHexMaxDataLength) return false;
  if (line.size() != kHexRecordOverhead + 2 * std::size_t{length}) return false;

  // Bytes 1..4+L: address high, address low, type, data, checksum.
  for (std::size_t k = 1; k <= std::size_t{length} + 4; ++k) {
    if (!DecodePair(&line[2 * k + 1], HexRecord[k])) return false;
  }

  uint8_t sum = 0;
  for (std::size_t k = 0; k <= std::size_t{length} + 4; ++k) {
    sum = static_cast<uint8_t>(sum + HexRecord[k]);
  }
  return sum == 0;
}

}  // namespace vek
