/*
 * Turns the host's byte stream into whole messages with a small state machine. The first byte
 * after idle picks frame, record line or junk, and later bytes collect in one buffer until the
 * length is reached. A message that completes, fails its check or goes stale is appended to the
 * caller's vector, and the machine returns to idle. push() and poll() must be given times from the
 * same clock, since both measure the idle gap from the last byte.
 */
#include "input_framer.h"

#include <span>
#include <string_view>

#include "link/protocol.h"
#include "sim_crc8.h"

namespace vek::sim {

namespace {

constexpr uint8_t kRecordStart = ':';

bool StartsFrame(uint8_t byte) { return byte == 0x00 || byte >= protocol::kCommandFlag; }
bool StartsMessage(uint8_t byte) { return byte == kRecordStart || StartsFrame(byte); }

}  // namespace

std::vector<HostMessage> InputFramer::push(uint8_t byte, SimTime at) {
  std::vector<HostMessage> out;
  // The gap is checked before the byte is used: the stale remainder goes out first and leaves the
  // state idle, so this byte opens a new message.
  if (state_ != State::Idle && at - last_ > kIdleGap) discard(out);
  last_ = at;

  switch (state_) {
    case State::Idle:
      start(byte);
      break;
    case State::Junk:
      if (StartsMessage(byte)) {
        discard(out);
        start(byte);
      } else {
        buffer_.push_back(byte);
      }
      break;
    case State::Frame:
      // Inside a frame no byte value restarts the framing, since data bytes may look like a start.
      // Only the count, the checksum or the idle gap ends it.
      buffer_.push_back(byte);
      if (buffer_.size() == static_cast<std::size_t>(protocol::kFrameSize)) finishFrame(out);
      break;
    case State::Record:
      // Frame bytes and ':' never occur inside a line; seeing one means a new message began.
      if (StartsMessage(byte)) {
        discard(out);
        start(byte);
        break;
      }
      buffer_.push_back(byte);
      if (buffer_.size() == 3) {
        const auto high = UpperHexValue(static_cast<char>(buffer_[1]));
        const auto low = UpperHexValue(static_cast<char>(buffer_[2]));
        // The length pair "40" gives 4 << 4 | 0 = 64 data bytes; a character that is not
        // upper-case hex gives -1.
        const int length = (high && low) ? (*high << 4 | *low) : -1;
        if (length < 0 || length > kMaxRecordData) {
          state_ = State::Junk;  // the rest of this line is thrown away with it
          break;
        }
        expected_ = RecordLineLength(static_cast<std::size_t>(length));
      }
      if (expected_ != 0 && buffer_.size() == expected_) finishRecord(out);
      break;
  }
  return out;
}

std::vector<HostMessage> InputFramer::poll(SimTime now) {
  std::vector<HostMessage> out;
  if (state_ != State::Idle && now - last_ > kIdleGap) discard(out);
  return out;
}

std::optional<SimTime> InputFramer::deadline() const {
  if (state_ == State::Idle) return std::nullopt;
  // poll() drops strictly after the gap; one tick later is the first time it will.
  return last_ + kIdleGap + SimClock::duration{1};
}

void InputFramer::reset() {
  state_ = State::Idle;
  buffer_.clear();
  expected_ = 0;
}

std::span<const uint8_t> InputFramer::lineUnderWay() const {
  if (state_ != State::Record) return {};
  // This is a view into the buffer, so it holds only until the next push(), poll() or reset().
  return buffer_;
}

void InputFramer::start(uint8_t byte) {
  buffer_.assign(1, byte);
  expected_ = 0;
  if (byte == kRecordStart) {
    state_ = State::Record;
  } else if (StartsFrame(byte)) {
    state_ = State::Frame;
  } else {
    state_ = State::Junk;
  }
}

void InputFramer::finishFrame(std::vector<HostMessage>& out) {
  const std::span<const uint8_t> frame(buffer_);
  if (Crc8(frame.first(protocol::kFrameSize - 1)) != frame[protocol::kFrameSize - 1]) {
    discard(out);
    return;
  }
  out.push_back({HostMessage::Kind::Frame, buffer_, {}});
  reset();
}

void InputFramer::finishRecord(std::vector<HostMessage>& out) {
  const std::string_view line(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
  auto record = ParseRecordLine(line);
  if (!record) {
    discard(out);
    return;
  }
  out.push_back({HostMessage::Kind::Record, buffer_, std::move(*record)});
  reset();
}

void InputFramer::discard(std::vector<HostMessage>& out) {
  if (!buffer_.empty()) out.push_back({HostMessage::Kind::Discard, buffer_, {}});
  reset();
}

}  // namespace vek::sim
