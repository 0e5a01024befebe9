/*
 * Plays the logger as a state machine over three modes: a frame can identify it or move it from
 * application to bootloader, while records work only in the bootloader. There, requests read the
 * flash, start programming or leave, and data records fill the flash and are echoed. Programming
 * start erases and clears the vector flag, the vector block sets it again, and that flag alone
 * decides which mode a restart ends in.
 */
#include "logger_model.h"

#include <algorithm>
#include <string>

#include "platform_regions.h"
#include "sim_crc8.h"

namespace vek::sim {

namespace {

// The one data byte of the programming start answer; the host checks only the checksum.
constexpr uint8_t kProgramStartAck = 0x00;

bool IsWakeFrame(std::span<const uint8_t, protocol::kFrameSize> frame) {
  for (uint8_t b : frame) {
    if (b != 0) return false;
  }
  return true;
}

// High byte first: platform 15 goes out as 00 0F.
void PushWord(std::vector<uint8_t>& out, uint16_t word) {
  out.push_back(static_cast<uint8_t>(word >> 8));
  out.push_back(static_cast<uint8_t>(word & 0xFF));
}

}  // namespace

LoggerAnswer RecordAnswer(std::vector<uint8_t> data) {
  SimRecord record{protocol::kRecordTypeData, 0, std::move(data)};
  const std::string line = FormatRecordLine(record);
  return {LoggerAnswer::Kind::Record, std::vector<uint8_t>(line.begin(), line.end())};
}

LoggerModel::LoggerModel(const LoggerConfig& config, TraceSink trace)
    : config_(config),
      trace_(std::move(trace)),
      mode_(config.startInBootloader ? LoggerMode::Bootloader : LoggerMode::Application),
      vectorsProgrammed_(!config.startInBootloader) {
  // A platform outside the family has no layout, so nothing is stored for it.
  if (const auto start = RegionZeroStart(config.platform)) flash_.storeUpdateClass(*start, config.updateClass);
}

LoggerAnswer LoggerModel::handleFrame(std::span<const uint8_t, protocol::kFrameSize> frame) {
  // The wake frame is dropped before its first byte is read as a command, and gets no answer in
  // either running mode.
  if (mode_ == LoggerMode::Off || IsWakeFrame(frame)) return {};
  const uint8_t command = frame[0];
  if (command == (protocol::kCmdIdentify | protocol::kCommandFlag)) return identify();
  if (command == (protocol::kCmdEnterBootloader | protocol::kCommandFlag) && mode_ == LoggerMode::Application &&
      frame[1] == config_.guard.arg1 && frame[3] == config_.guard.arg3 && frame[4] == config_.guard.arg4) {
    // Entering the bootloader sends nothing back; the host can tell it worked from the class in
    // the next identify answer. A frame with wrong guard bytes is met with the same silence.
    enterBootloader();
  }
  return {};
}

LoggerAnswer LoggerModel::handleRecord(const SimRecord& record) {
  // The application firmware does not speak in records.
  if (mode_ != LoggerMode::Bootloader) return {};
  if (record.type == protocol::kRecordTypeRequest && record.data.size() == 1) return handleRequest(record);
  // A data record of another length is ignored without an echo. This check also bounds the copy
  // into the fixed-size block in storeDataRecord().
  if (record.type == protocol::kRecordTypeData && record.data.size() == static_cast<std::size_t>(protocol::kDataRecordBytes)) {
    return storeDataRecord(record);
  }
  return {};
}

LoggerAnswer LoggerModel::identify() const {
  const bool app = mode_ == LoggerMode::Application;
  const uint16_t deviceClass = app ? config_.appClass : BootloaderClass(config_.bootloader);
  const FirmwareVersion version = app ? config_.appVersion : config_.bootloaderVersion;
  std::vector<uint8_t> frame{static_cast<uint8_t>(protocol::kCmdIdentify | protocol::kCommandFlag), 0};
  PushWord(frame, deviceClass);
  frame.push_back(version.major);
  frame.push_back(version.minor);
  frame.push_back(0);
  // The checksum is computed over the seven bytes already in the frame, then becomes the eighth,
  // so it must be appended last.
  frame.push_back(Crc8(frame));
  return {LoggerAnswer::Kind::Frame, std::move(frame)};
}

LoggerAnswer LoggerModel::handleRequest(const SimRecord& request) {
  const uint8_t command = request.data[0];
  // BL knows only its own two requests; BL2 and BL3 share theirs.
  if (isBL()) {
    if (command == protocol::kReqProgramStartBL) return startProgramming();
    if (command == protocol::kReqExitBL) restart();
    return {};
  }
  switch (command) {
    case protocol::kReqInfo: {
      std::vector<uint8_t> data;
      PushWord(data, config_.platform);
      PushWord(data, config_.print);
      PushWord(data, config_.info);
      return RecordAnswer(std::move(data));
    }
    case protocol::kReqFlashRead: {
      // BL3 counts 64-byte blocks in the address field, BL2 bytes.
      const uint32_t address = config_.bootloader == BootloaderKind::BL3
                                   ? uint32_t{request.address} * protocol::kBlockSize
                                   : uint32_t{request.address};
      // With 64-byte blocks, an address field of 16 reads from byte 1024 on BL3 but from byte 16
      // on BL2.
      const FlashBlock bytes = flash_.read64(address);
      return RecordAnswer(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    case protocol::kReqProgramStart:
      return startProgramming();
    case protocol::kReqExit:
      restart();
      return {};
    default:
      return {};
  }
}

LoggerAnswer LoggerModel::startProgramming() {
  flash_.eraseApplication();
  // From here until the vector block arrives, an exit request or a power cycle leads back to the
  // bootloader, because the old application is gone.
  vectorsProgrammed_ = false;
  note("erase");
  return RecordAnswer({kProgramStartAck});
}

LoggerAnswer LoggerModel::storeDataRecord(const SimRecord& record) {
  FlashBlock block;
  std::copy(record.data.begin(), record.data.end(), block.begin());
  const uint32_t address = uint32_t{record.address} * protocol::kBlockSize;
  if (record.address == protocol::kVectorBlock) {
    // The invariant a fault campaign checks: the vectors go in only once everything else is.
    const std::size_t others = flash_.programmedBlockCount() - (flash_.isProgrammed(address) ? 1 : 0);
    // The count leaves out the vector block itself if it is already stored: rewriting it with 10
    // blocks programmed reports 9. It has to be taken before programBlock() below, which would add
    // this block to the total.
    note("vector programmed after " + std::to_string(others) + " blocks");
    vectorsProgrammed_ = true;
  }
  flash_.programBlock(address, block);
  // The parser accepts only the one spelling a record has, so formatting it again gives
  // back the host's line character for character.
  const std::string line = FormatRecordLine(record);
  return {LoggerAnswer::Kind::Record, std::vector<uint8_t>(line.begin(), line.end())};
}

void LoggerModel::enterBootloader() {
  mode_ = LoggerMode::Bootloader;
  note(std::string("mode bootloader ") + std::string(BootloaderName(config_.bootloader)));
}

// Shared by the exit requests and by powerOn(), so both follow the same rule. Staying in the
// bootloader still goes through enterBootloader(), which puts the mode line in the trace.
void LoggerModel::restart() {
  if (vectorsProgrammed_) {
    mode_ = LoggerMode::Application;
    note("mode app");
  } else {
    enterBootloader();
  }
}

// The vector flag is left alone, as the flash is, because powerOn() needs it to choose the mode.
void LoggerModel::powerOff() { mode_ = LoggerMode::Off; }

void LoggerModel::powerOn() {
  note("power on");
  restart();
}

void LoggerModel::note(std::string_view line) const {
  // The sink is optional, and calling an empty std::function would throw.
  if (trace_) trace_(line);
}

}  // namespace vek::sim
