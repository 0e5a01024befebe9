// Messages as the host puts them on the line, for the simulator's tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol.h"
#include "logger_sim.h"
#include "sim_crc8.h"
#include "sim_record.h"

namespace vek::sim::testing {

// A command frame: byte 0, six arguments, CRC-8.
inline std::vector<uint8_t> Frame(uint8_t command, std::vector<uint8_t> args = {}) {
  std::vector<uint8_t> frame{command};
  args.resize(6, 0);
  frame.insert(frame.end(), args.begin(), args.end());
  frame.push_back(Crc8(frame));
  return frame;
}

inline const std::vector<uint8_t> kIdentify{0x81, 0, 0, 0, 0, 0, 0, 0xAA};
inline const std::vector<uint8_t> kWake(8, 0);

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// What the simulated logger answers to kIdentify, read from its pseudo-terminal.
inline const std::string kIdentifyAnswer = Text(Frame(0x81, {0, 0x66, 0x15, 3, 25, 0}));
// Generous bound for an answer that comes in milliseconds; only here to end a hung test.
constexpr auto kAnswerTimeout = std::chrono::seconds(2);

// A 64-byte data record whose bytes count up from `first`.
inline std::string DataLine(uint16_t block, uint8_t first = 0) {
  SimRecord record{protocol::kRecordTypeData, block, {}};
  for (int i = 0; i < protocol::kDataRecordBytes; ++i) record.data.push_back(static_cast<uint8_t>(first + i));
  return FormatRecordLine(record);
}

// Feeds bytes one microsecond apart, as a fast line would, and collects what comes back.
struct Host {
  LoggerSim& sim;
  SimTime now = SimTime{} + std::chrono::hours(1);

  std::vector<SimAction> send(const std::vector<uint8_t>& bytes) {
    std::vector<SimAction> all;
    for (uint8_t b : bytes) {
      now += std::chrono::microseconds(1);
      for (auto& action : sim.receive(b, now)) all.push_back(std::move(action));
    }
    return all;
  }
  std::vector<SimAction> send(std::string_view line) { return send(Bytes(line)); }
  void wait(SimClock::duration d) {
    now += d;
    sim.poll(now);
  }
};

}  // namespace vek::sim::testing
