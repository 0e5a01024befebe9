// Readers of the simulator's option values, strict so that a typo in a test script fails
// at start instead of simulating a different logger.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "link/protocol.h"
#include "logger_config.h"

namespace vek::sim {

// Decimal ("26133") or hexadecimal with 0x ("0x6615"); no sign, no blanks, no octal.
std::optional<uint32_t> ParseNumber(std::string_view text);
std::optional<uint16_t> ParseWord(std::string_view text);
std::optional<uint8_t> ParseByte(std::string_view text);
// "3.25": major 3, minor 25, each 0..255.
std::optional<FirmwareVersion> ParseVersion(std::string_view text);
// "0x5A,0xA5,0x3C": the bytes for arguments 1, 3 and 4 of the enter-bootloader command.
std::optional<protocol::GuardBytes> ParseGuard(std::string_view text);
// "BL", "BL2", "BL3".
std::optional<BootloaderKind> ParseBootloaderKind(std::string_view text);

}  // namespace vek::sim
