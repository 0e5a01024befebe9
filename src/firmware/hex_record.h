#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vek {

// Record framing is Intel HEX with these departures: upper-case digits only, at most 64
// data bytes, no line terminator, type 05 carries a request code, and the address field of
// an image's data records counts 64-byte blocks (the codec copies it through untouched).

inline constexpr uint8_t kHexMaxDataLength = 64;
// ":" + length, address high, address low, type and checksum pairs.
inline constexpr std::size_t kHexRecordOverhead = 11;
inline constexpr std::size_t kHexMaxLineLength = kHexRecordOverhead + 2 * kHexMaxDataLength;

// True for "0".."9" and "A".."F", with value set to 0..15; value is untouched otherwise.
bool HexDigitValue(char c, uint8_t& value);

// Upper-case hexadecimal digit of the low four bits of b.
char HexNibbleChar(uint8_t b);

// Two's complement of the 8-bit sum of the n bytes written as hexadecimal pairs from p on:
// 0 over all pairs of an intact record after its ":", its checksum over all but the last.
// A character that is not an upper-case hexadecimal digit contributes 0 for its nibble, so
// a garbled answer still yields a defined (and almost always non-zero) result. The caller
// guarantees 2n readable characters at p; n <= 0 gives 0.
uint8_t HexTextChecksum(const char* p, int n);

// The current record in text and byte form. Each worker owns one, so records of two
// workers in one process never mix.
struct HexCodec {
  // Long enough for every record the codec formats, reserved once so that formatting
  // never allocates.
  static constexpr std::size_t kLineCapacity = 256;

  // One record line, without line terminator.
  std::string HexLine;
  // 0: length L, 1: address high, 2: address low, 3: type, 4..3+L: data, 4+L: checksum.
  std::array<uint8_t, 260> HexRecord{};

  HexCodec() { HexLine.reserve(kLineCapacity); }

  // Writes bytes 0..3+L of HexRecord and their checksum into HexLine. False, with HexLine
  // left as ":", when L > 64. Byte 4+L of HexRecord is not read.
  bool FormatHexRecord();

  // Decodes HexLine into HexRecord with every framing check. On false HexRecord is partly
  // overwritten: byte 0 holds the length as soon as its pair is read (also above 64), and
  // the bytes decoded before an invalid digit are kept.
  bool ParseHexRecord();
};

}  // namespace vek
