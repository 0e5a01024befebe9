// The simulator's own reading and writing of record lines (":LLAAAATT<data>CC", upper-case
// digits only, at most 64 data bytes, no line end). Written apart from the updater's codec
// so that a mistake in one shows up as a failed exchange with the other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek::sim {

inline constexpr int kMaxRecordData = 64;

struct SimRecord {
  uint8_t type = 0;
  uint16_t address = 0;
  std::vector<uint8_t> data;
};

// Value of an upper-case hexadecimal digit; lower case is no digit on this line.
std::optional<uint8_t> UpperHexValue(char c);

// Characters of a line with `dataBytes` data bytes: ':' + 2 x (length, address, type, data, checksum).
constexpr std::size_t RecordLineLength(std::size_t dataBytes) { return 2 * dataBytes + 11; }

// The record of a complete line, or nothing when its framing, digits or checksum are wrong.
std::optional<SimRecord> ParseRecordLine(std::string_view line);

// A line with a correct checksum. Data beyond 64 bytes is the caller's mistake; it is cut.
std::string FormatRecordLine(const SimRecord& record);

// "0A 1B 2C": how the trace shows raw bytes.
std::string HexBytes(std::span<const uint8_t> bytes);

}  // namespace vek::sim
