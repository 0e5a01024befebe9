// What a finished campaign leaves behind, read back: the simulator's flash dump against the
// flash an update must produce, and the events of its trace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sha256.h"

namespace vek::campaign {

using FlashBlock = std::array<uint8_t, 64>;
using FlashBlocks = std::map<uint32_t, FlashBlock>;  // by block-aligned byte address

// The flash of the simulated logger (default settings) right after a successful update from
// the embedded image: the image's blocks and the factory block that holds the update class.
struct ExpectedFlash {
  FlashBlocks blocks;
  Sha256Digest digest;
  std::size_t imageBlocks = 0;          // data records in the image, the vector block included
  uint32_t vectorRecordNumber = 0;      // which data record a clean run sends last: the vectors
  std::vector<std::size_t> sendOrder;   // image line index of data record 1, 2, ... of a clean run
};

const ExpectedFlash& ExpectedAfterUpdate();

// The simulator's --flash-dump text: one "AAAAAA " + 128 hexadecimal digits line per block.
// Nothing when a line is malformed.
std::optional<FlashBlocks> ParseFlashDump(std::string_view text);
// SHA-256 over every block in rising address order, each as its 4-byte address (high byte
// first) and its 64 bytes: equal digests mean the same blocks at the same places.
Sha256Digest FlashDigest(const FlashBlocks& blocks);

// The simulator's trace, boiled down to what the campaign checks.
struct TraceFacts {
  std::map<std::string, int> faultsByKind;  // "fault <kind> <target> <n>" lines
  int powerCuts = 0;                        // "power cut <where>" lines
  std::vector<std::string> cutsFired;       // their <where>
  int erases = 0;
  // "vector programmed after N blocks": the blocks programmed since the erase at that moment.
  std::vector<std::size_t> vectorAfterBlocks;
  // Whether the logger, powered up now, would start an application: one ran at start and no
  // erase came since, or the vector block was programmed after the last erase.
  bool applicationWouldStart = false;

  int faults() const;
};

TraceFacts ReadTrace(std::string_view text, bool startedInApplication);

}  // namespace vek::campaign
