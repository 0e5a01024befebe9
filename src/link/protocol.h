// Constants of the conversation between the updater and the VEK720 logger.
// The simulator includes this header too, and nothing else of the link, so that
// it parses and answers on its own and cannot inherit a mistake of the host side.
#pragma once

#include <cstdint>

namespace vek::protocol {

// Command frames: 8 bytes, byte 0 = command | 0x80, bytes 1..6 arguments, byte 7 CRC-8.
inline constexpr int kFrameSize = 8;
inline constexpr uint8_t kCommandFlag = 0x80;
inline constexpr uint8_t kCmdWake = 255;  // sent as 8 zero bytes, no answer
inline constexpr uint8_t kCmdIdentify = 1;
inline constexpr uint8_t kCmdEnterBootloader = 2;

// The application firmware switches into its bootloader only when arguments 1, 3 and 4
// of the enter-bootloader frame carry these bytes, so that a stray frame cannot do it.
struct GuardBytes {
  uint8_t arg1, arg3, arg4;
};
inline constexpr GuardBytes kEnterBootloaderGuard{0x5A, 0xA5, 0x3C};

// Device classes.
inline constexpr uint16_t kClassVek720 = 26133;   // 0x6615
inline constexpr uint16_t kClassBootloaderBL = 0xC800;
inline constexpr uint16_t kClassBootloaderBL2 = 0xC801;
inline constexpr uint16_t kClassBootloaderBL3 = 0xC802;
constexpr bool IsBootloaderClass(uint16_t c) { return static_cast<uint16_t>(c - kClassBootloaderBL) < 3; }

// Request records: length 1, type 5, the command byte as the only data byte.
inline constexpr uint8_t kRecordTypeData = 0x00;
inline constexpr uint8_t kRecordTypeEnd = 0x01;
inline constexpr uint8_t kRecordTypeRequest = 0x05;
inline constexpr uint8_t kReqInfo = 0x20;
inline constexpr uint8_t kReqFlashRead = 0x30;
inline constexpr uint8_t kReqProgramStartBL = 0x11;
inline constexpr uint8_t kReqProgramStart = 0x31;  // BL2 and BL3
inline constexpr uint8_t kReqExitBL = 0x13;
inline constexpr uint8_t kReqExit = 0x33;  // BL2 and BL3

// Data bytes of each answer record.
inline constexpr int kInfoAnswerBytes = 6;
inline constexpr int kFlashReadAnswerBytes = 64;
inline constexpr int kProgramStartAnswerBytes = 1;
inline constexpr int kDataRecordBytes = 64;  // every data record, and its echo

// Data records address 64-byte blocks; the block 0x03DF (0xF7C0..0xF7FF) holds the
// interrupt vectors and is programmed last, so that a cut-off update never leaves a
// logger whose vectors point into half-written code.
inline constexpr uint16_t kVectorBlock = 0x03DF;
inline constexpr int kBlockSize = 64;

inline constexpr const char* kEndOfFileLine = ":00000001FF";

}  // namespace vek::protocol
