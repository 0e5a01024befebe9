// What the simulated logger is: its firmware, its bootloader and what its flash says.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/protocol.h"

namespace vek::sim {

enum class BootloaderKind { BL, BL2, BL3 };

struct FirmwareVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

struct LoggerConfig {
  bool startInBootloader = false;
  BootloaderKind bootloader = BootloaderKind::BL3;
  FirmwareVersion bootloaderVersion{0, 0};
  uint16_t appClass = protocol::kClassVek720;
  FirmwareVersion appVersion{3, 25};
  uint16_t platform = 15;
  uint16_t print = 19;
  uint16_t info = 0;
  // The class written at the start of flash region 0, which programming never erases.
  uint16_t updateClass = protocol::kClassVek720;
  protocol::GuardBytes guard = protocol::kEnterBootloaderGuard;
};

constexpr uint16_t BootloaderClass(BootloaderKind kind) {
  switch (kind) {
    case BootloaderKind::BL: return protocol::kClassBootloaderBL;
    case BootloaderKind::BL2: return protocol::kClassBootloaderBL2;
    case BootloaderKind::BL3: return protocol::kClassBootloaderBL3;
  }
  return protocol::kClassBootloaderBL3;
}

constexpr std::string_view BootloaderName(BootloaderKind kind) {
  switch (kind) {
    case BootloaderKind::BL: return "BL";
    case BootloaderKind::BL2: return "BL2";
    case BootloaderKind::BL3: return "BL3";
  }
  return "BL3";
}

}  // namespace vek::sim
