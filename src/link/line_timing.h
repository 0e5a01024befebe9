// How long bytes take on the serial line, for the backends' waits until their output has left.
#pragma once

#include <chrono>
#include <cstdint>

namespace vek {

// A byte on the line is a start bit, 8 data bits and a stop bit.
inline constexpr uint64_t kBitsPerByte = 10;

constexpr std::chrono::microseconds LineTime(uint64_t bytes, uint32_t baud) {
  return std::chrono::microseconds(baud == 0 ? 0 : bytes * kBitsPerByte * 1'000'000 / baud);
}

// Slack on top of twice the line time when waiting for the output queue to empty: USB
// adapters move data in frames of 1 ms and more.
inline constexpr std::chrono::milliseconds kDrainMargin{20};

// The longest wait for `bytes` just written to leave the output queue. The wait ends as soon
// as the queue is empty, so the bound only matters for a driver that has stalled, and a
// generous one costs a working line nothing.
constexpr std::chrono::milliseconds DrainBound(uint64_t bytes, uint32_t baud) {
  return 2 * std::chrono::ceil<std::chrono::milliseconds>(LineTime(bytes, baud)) + kDrainMargin;
}

}  // namespace vek
