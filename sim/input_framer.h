// Splits what the host sends into messages. The host sends either one 8-byte command frame
// or one record line per exchange, purges in between, and may abandon a message half-way
// when its read times out; the idle gap is what tells an abandoned message from a slow one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim_record.h"
#include "sim_time.h"

namespace vek::sim {

// A message left incomplete this long is dropped. Far above the byte time at 9600 baud
// (1.04 ms), far below the host's 200 ms read time-out, so a retry never joins the remains
// of the attempt before it.
inline constexpr std::chrono::milliseconds kIdleGap{50};

struct HostMessage {
  enum class Kind { Frame, Record, Discard };
  Kind kind = Kind::Discard;
  std::vector<uint8_t> bytes;  // the frame, the line's characters, or what was thrown away
  SimRecord record;            // Kind::Record only: the parsed line
};

class InputFramer {
 public:
  // One byte that arrived at `at`; gives the messages it completed or ended: a discarded
  // remainder of an earlier message, a complete frame or line, or nothing yet.
  std::vector<HostMessage> push(uint8_t byte, SimTime at);
  // Drops a message that has been incomplete for longer than the idle gap.
  std::vector<HostMessage> poll(SimTime now);
  // When poll() would drop what is pending; nothing when no message is under way.
  std::optional<SimTime> deadline() const;
  // Forgets a partial message without reporting it (the line went away).
  void reset();
  // The characters of a record line under way; empty when no line is (a frame, junk, idle).
  std::span<const uint8_t> lineUnderWay() const;

 private:
  enum class State { Idle, Frame, Record, Junk };

  void start(uint8_t byte);
  void finishFrame(std::vector<HostMessage>& out);
  void finishRecord(std::vector<HostMessage>& out);
  void discard(std::vector<HostMessage>& out);

  State state_ = State::Idle;
  std::vector<uint8_t> buffer_;
  std::size_t expected_ = 0;  // characters of the record line once its length pair is in
  SimTime last_{};
};

}  // namespace vek::sim
