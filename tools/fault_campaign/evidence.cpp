/*
 * Works out the flash contents a successful update must leave and turns the simulator's text
 * output into values that can be compared with them. The expected side comes from replaying the
 * embedded image into the simulator's flash model, once per process. The observed side comes from
 * two parsers that walk their text line by line: the dump parser gives up at the first malformed
 * line, while the trace reader passes over lines it does not know. Expected and dumped flash share
 * one map type, so one digest function serves both.
 */
#include "fault_campaign/evidence.h"

#include <algorithm>

#include "firmware/embedded_image.h"
#include "flash_memory.h"
#include "link/protocol.h"
#include "logger_config.h"
#include "platform_regions.h"
#include "sim_record.h"

namespace vek::campaign {

namespace {

constexpr std::size_t kAddressDigits = 6;
// 6 address digits, a space and 2 * 64 data digits: 135 characters, line end excluded.
constexpr std::size_t kDumpLineLength = kAddressDigits + 1 + 2 * sizeof(FlashBlock);

// Upper case only: a dump with 'a' to 'f' counts as malformed.
std::optional<uint8_t> HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

ExpectedFlash BuildExpected() {
  // Built with the simulator's own flash model, so that the factory block sits where and as the
  // simulator keeps it; the image lines are read with the simulator's codec, not the updater's.
  const sim::LoggerConfig logger;
  sim::FlashMemory flash;
  if (const auto start = sim::RegionZeroStart(logger.platform)) flash.storeUpdateClass(*start, logger.updateClass);

  ExpectedFlash expected;
  std::optional<std::size_t> vectorLine;
  for (std::size_t i = 0; i < EmbeddedFWLines.size(); ++i) {
    const auto record = sim::ParseRecordLine(EmbeddedFWLines[i]);
    // Lines that are no full-size data record are skipped, yet still advance `i`, so sendOrder
    // holds indexes into EmbeddedFWLines and not record counts.
    if (!record || record->type != protocol::kRecordTypeData ||
        record->data.size() != static_cast<std::size_t>(protocol::kDataRecordBytes)) {
      continue;
    }
    sim::FlashBlock block;
    std::copy(record->data.begin(), record->data.end(), block.begin());
    flash.programBlock(uint32_t{record->address} * protocol::kBlockSize, block);
    ++expected.imageBlocks;
    if (record->address == protocol::kVectorBlock) {
      vectorLine = i;
    } else {
      expected.sendOrder.push_back(i);
    }
  }
  if (vectorLine) expected.sendOrder.push_back(*vectorLine);
  expected.vectorRecordNumber = vectorLine ? static_cast<uint32_t>(expected.sendOrder.size()) : 0;
  for (const auto& [address, block] : flash.blocks()) expected.blocks[address] = block;
  expected.digest = FlashDigest(expected.blocks);
  return expected;
}

}  // namespace

const ExpectedFlash& ExpectedAfterUpdate() {
  static const ExpectedFlash expected = BuildExpected();
  return expected;
}

// Empty text gives an empty map, not a failure; a blank line, a CR before the line feed or a
// repeated address fails the whole dump.
std::optional<FlashBlocks> ParseFlashDump(std::string_view text) {
  FlashBlocks blocks;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.size() != kDumpLineLength || line[kAddressDigits] != ' ') return std::nullopt;
    uint32_t address = 0;
    for (std::size_t i = 0; i < kAddressDigits; ++i) {
      const auto digit = HexValue(line[i]);
      if (!digit) return std::nullopt;
      address = address << 4 | *digit;
    }
    FlashBlock block;
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Byte 0 is read from characters 7 and 8, byte 63 from 133 and 134, the last of the line.
      const auto high = HexValue(line[kAddressDigits + 1 + 2 * i]);
      const auto low = HexValue(line[kAddressDigits + 2 + 2 * i]);
      if (!high || !low) return std::nullopt;
      block[i] = static_cast<uint8_t>(*high << 4 | *low);
    }
    if (!blocks.emplace(address, block).second) return std::nullopt;
  }
  return blocks;
}

Sha256Digest FlashDigest(const FlashBlocks& blocks) {
  Sha256 hash;
  for (const auto& [address, block] : blocks) {
    // Shifts fix the byte order whatever the host's: 0x1240 is hashed as 00 00 12 40.
    const uint8_t where[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    hash.update(where);
    hash.update(block);
  }
  return hash.finish();
}

int TraceFacts::faults() const {
  int total = 0;
  for (const auto& [kind, count] : faultsByKind) total += count;
  return total;
}

TraceFacts ReadTrace(std::string_view text, bool startedInApplication) {
  static constexpr std::string_view kFault = "fault ";
  static constexpr std::string_view kCut = "power cut ";
  static constexpr std::string_view kVector = "vector programmed after ";

  TraceFacts facts;
  // Later lines overwrite this in trace order, so the last erase or vector line decides; power
  // cuts leave it alone.
  facts.applicationWouldStart = startedInApplication;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (StartsWith(line, kFault)) {
      const std::string_view rest = line.substr(kFault.size());
      // Keeps the first word only: "fault drop frame:3 1" counts under "drop".
      ++facts.faultsByKind[std::string(rest.substr(0, rest.find(' ')))];
    } else if (StartsWith(line, kCut)) {
      ++facts.powerCuts;
      facts.cutsFired.emplace_back(line.substr(kCut.size()));
    } else if (line == "erase") {
      ++facts.erases;
      facts.applicationWouldStart = false;
    } else if (StartsWith(line, kVector)) {
      // std::stoul stops at the space after the number and throws if no number is there.
      facts.vectorAfterBlocks.push_back(std::stoul(std::string(line.substr(kVector.size()))));
      facts.applicationWouldStart = true;
    }
  }
  return facts;
}

}  // namespace vek::campaign
