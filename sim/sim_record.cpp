/*
 * Converts between record lines and records, and renders bytes as spaced hexadecimal. A line is
 * accepted only if its size agrees with its own length field, its digits are valid and its bytes
 * add up to 0 modulo 256. Formatting chooses the checksum that brings about that sum.
 */
#include "sim_record.h"

#include <algorithm>

namespace vek::sim {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& out, uint8_t value) {
  out.push_back(kDigits[value >> 4]);
  out.push_back(kDigits[value & 0x0F]);
}

// Does no bounds check: the caller must make sure that at + 1 lies inside the line.
std::optional<uint8_t> PairValue(std::string_view line, std::size_t at) {
  const auto high = UpperHexValue(line[at]);
  const auto low = UpperHexValue(line[at + 1]);
  if (!high || !low) return std::nullopt;
  return static_cast<uint8_t>(*high << 4 | *low);
}

}  // namespace

std::optional<uint8_t> UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<SimRecord> ParseRecordLine(std::string_view line) {
  // Comes first because it guarantees 11 characters, which makes reading line[0] and the length
  // pair valid.
  if (line.size() < RecordLineLength(0) || line[0] != ':') return std::nullopt;
  const auto length = PairValue(line, 1);
  // An accepted size is odd, for example 139 for 64 data bytes, so after the colon the loop below
  // finds whole pairs only.
  if (!length || *length > kMaxRecordData || line.size() != RecordLineLength(*length)) return std::nullopt;

  // Length, address high, address low, type, data, checksum: every byte of the line.
  std::vector<uint8_t> bytes;
  bytes.reserve(*length + 5u);
  uint8_t sum = 0;
  for (std::size_t at = 1; at < line.size(); at += 2) {
    const auto value = PairValue(line, at);
    if (!value) return std::nullopt;
    bytes.push_back(*value);
    sum = static_cast<uint8_t>(sum + *value);
  }
  if (sum != 0) return std::nullopt;

  SimRecord record;
  record.address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
  record.type = bytes[3];
  // Skips the four header bytes and leaves out the checksum; with length 0 both ends meet and the
  // data is empty.
  record.data.assign(bytes.begin() + 4, bytes.end() - 1);
  return record;
}

std::string FormatRecordLine(const SimRecord& record) {
  // The length byte and the data loop both use this cut size, so they agree even for oversized
  // data.
  const std::size_t length = std::min<std::size_t>(record.data.size(), kMaxRecordData);
  const uint8_t header[] = {static_cast<uint8_t>(length), static_cast<uint8_t>(record.address >> 8),
                            static_cast<uint8_t>(record.address & 0xFF), record.type};
  std::string line = ":";
  line.reserve(RecordLineLength(length));
  uint8_t sum = 0;
  for (uint8_t b : header) {
    AppendByte(line, b);
    sum = static_cast<uint8_t>(sum + b);
  }
  for (std::size_t i = 0; i < length; ++i) {
    AppendByte(line, record.data[i]);
    sum = static_cast<uint8_t>(sum + record.data[i]);
  }
  // The two's complement of the sum: 0x1E gives 0xE2, and together they make 0x100, which is 0 in
  // eight bits.
  AppendByte(line, static_cast<uint8_t>(-sum));
  return line;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    // The string is empty only before the first byte, so blanks stand between bytes and not at
    // either end.
    if (!out.empty()) out.push_back(' ');
    AppendByte(out, b);
  }
  return out;
}

}  // namespace vek::sim
