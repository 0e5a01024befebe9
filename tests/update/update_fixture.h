// Runs the update worker against a simulated logger on a pseudo-terminal and collects what
// it reports, what the simulator heard, and what ended up in the simulator's flash.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "firmware/hex_record.h"
#include "support/sim_process.h"

namespace vek::test {

using Notes = std::vector<std::pair<int32_t, int32_t>>;

struct RunResult {
  Notes notes;
  std::vector<std::string> trace;
  std::map<uint32_t, std::array<uint8_t, 64>> flash;
};

// Writes a firmware file (CRLF) from a header text and record lines; returns its path.
std::string WriteFirmwareFile(const std::string& dir, const std::string& name, const std::vector<std::string>& header,
                              const std::vector<std::string>& lines);
std::vector<std::string> EmbeddedHeaderLines();
std::vector<std::string> EmbeddedLines();

// A data record line (type 0, 64 bytes) for a block address with its bytes all `fill`.
std::string DataLine(uint16_t block, uint8_t fill);
// Any record line with a correct checksum, also one longer than the codec formats: `length`
// data bytes, all `fill`.
std::string RecordLine(uint8_t type, uint16_t address, std::size_t length, uint8_t fill);

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts a simulator with `simArgs`, runs one worker on it to its final notification,
  // stops the simulator. `source` is -1 for the embedded image or 0 for the loaded file.
  RunResult Run(const std::vector<std::string>& simArgs, int32_t source = -1);
  // Runs one worker on a simulator that keeps running, to its final notification; for
  // several runs on one logger.
  Notes RunWorker(SimProcess& sim, int32_t source = -1);
  // Each data record of the given lines, keyed by byte address, as the flash must hold it.
  static std::map<uint32_t, std::array<uint8_t, 64>> ExpectedFlash(const std::vector<std::string>& lines);
  // The flash holds exactly the image's blocks (and the simulator's untouched region 0).
  static void ExpectFlashHoldsImage(const RunResult& r, const std::vector<std::string>& lines);

  std::string tempDir;
};

// Only the notifications with this code, in order.
std::vector<int32_t> ValuesOf(const Notes& notes, int32_t code);
// Trace lines that start with a prefix ("rx record :01", "rx frame 82").
std::vector<std::string> TraceLines(const std::vector<std::string>& trace, const std::string& prefix);

}  // namespace vek::test
