// The logger's behaviour: its application firmware and one bootloader, each answering the
// frames and records the updater sends. Messages in, answers out; no clock, no port.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "flash_memory.h"
#include "link/protocol.h"
#include "logger_config.h"
#include "sim_record.h"

namespace vek::sim {

// Off: between a power cut and the end of the boot; the logger hears nothing then.
enum class LoggerMode { Application, Bootloader, Off };

struct LoggerAnswer {
  enum class Kind { None, Frame, Record };
  Kind kind = Kind::None;
  std::vector<uint8_t> bytes;  // the 8 frame bytes, or the line's characters

  bool empty() const { return kind == Kind::None; }
};

// Receives one line per event the logger goes through ("mode app", "erase", ...).
using TraceSink = std::function<void(std::string_view)>;

class LoggerModel {
 public:
  explicit LoggerModel(const LoggerConfig& config, TraceSink trace = {});

  // A frame whose CRC-8 has been checked.
  LoggerAnswer handleFrame(std::span<const uint8_t, protocol::kFrameSize> frame);
  // A line whose framing and checksum have been checked.
  LoggerAnswer handleRecord(const SimRecord& record);

  // The power goes: whatever ran stops; the flash keeps what was programmed.
  void powerOff();
  // The boot is over: the application starts when its vector block was programmed after the
  // last erase (or it ran at power-up and nothing was erased since), else the bootloader.
  void powerOn();

  LoggerMode mode() const { return mode_; }
  const FlashMemory& flash() const { return flash_; }

 private:
  LoggerAnswer identify() const;
  LoggerAnswer handleRequest(const SimRecord& request);
  LoggerAnswer startProgramming();
  LoggerAnswer storeDataRecord(const SimRecord& record);
  void enterBootloader();
  void restart();
  void note(std::string_view line) const;

  bool isBL() const { return config_.bootloader == BootloaderKind::BL; }

  LoggerConfig config_;
  TraceSink trace_;
  LoggerMode mode_;
  FlashMemory flash_;
  // An application that was running at power-up is intact; after an erase it is intact
  // again only once its vector block has been written, since that block goes last.
  bool vectorsProgrammed_;
};

// Answer records carry address 0 and type 0; the host looks only at their length and checksum.
LoggerAnswer RecordAnswer(std::vector<uint8_t> data);

}  // namespace vek::sim
