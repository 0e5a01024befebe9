/*
 * Asks a logger for its class and version with one eight-byte frame and turns the reply into text.
 * PollIdentity opens the port, sends and reads, then hands the reply to ParseIdentityAnswer, which
 * checks it and formats the version through VersionText. A failure on the way gives an empty
 * optional, and the port closes when PollIdentity returns.
 */
#include "cli/station_identity.h"

#include "app/notification_text.h"
#include "link/crc8.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace vek::cli {

// The minor number is padded to two digits: 3 and 5 give "V3.05".
std::string VersionText(int major, int minor) { return Format("V%d.%.2d", major, minor); }

std::optional<IdentityAnswer> ParseIdentityAnswer(const std::array<uint8_t, 8>& frame) {
  if (Crc8(frame.data(), protocol::kFrameSize - 1) != frame[protocol::kFrameSize - 1]) return std::nullopt;
  const uint16_t deviceClass = BytesToWord(frame[2], frame[3]);
  return IdentityAnswer{std::to_string(deviceClass), VersionText(frame[4], frame[5])};
}

std::optional<IdentityAnswer> PollIdentity(const std::string& device) {
  const std::unique_ptr<SerialPort> port = OpenPort(device, kLoggerBaud);
  if (!port) return std::nullopt;
  std::array<uint8_t, protocol::kFrameSize> frame{};
  frame[0] = protocol::kCmdIdentify | protocol::kCommandFlag;
  frame[7] = Crc8(frame.data(), protocol::kFrameSize - 1);
  uint32_t written = 0;
  // Purged before the request goes out, so that leftover input is not read as its answer.
  if (!port->ClearCommError() || !port->PurgeComm() || !port->WriteFile(frame.data(), protocol::kFrameSize, written) ||
      written != protocol::kFrameSize)
    return std::nullopt;
  std::array<uint8_t, protocol::kFrameSize> answer{};
  uint32_t got = 0;
  if (!port->ReadFile(answer.data(), protocol::kFrameSize, got) || got != protocol::kFrameSize) return std::nullopt;
  return ParseIdentityAnswer(answer);
}

}  // namespace vek::cli
