/*
 * Models each direction of the line as a moment when it next falls free, which every byte or
 * answer pushes further on.
 */
#include "line_pacer.h"

#include <algorithm>
#include <chrono>

namespace vek::sim {

namespace {

SimClock::duration ByteTime(uint32_t baud) {
  if (baud == 0) return SimClock::duration::zero();
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // Multiplying before dividing keeps the precision: 9600 baud gives 10,000,000,000 / 9600 =
  // 1,041,666 ns.
  return std::chrono::duration_cast<SimClock::duration>(std::chrono::nanoseconds(kBitsPerByte * kNanosPerSecond / baud));
}

}  // namespace

LinePacer::LinePacer(uint32_t baud) : byteTime_(ByteTime(baud)) {}

SimTime LinePacer::arrival(SimTime readAt) {
  rxFree_ = std::max(readAt, rxFree_) + byteTime_;
  return rxFree_;
}

SimTime LinePacer::delivery(SimTime readyAt, std::size_t count) {
  txFree_ = std::max(readyAt, txFree_) + byteTime_ * static_cast<int64_t>(count);
  return txFree_;
}

}  // namespace vek::sim
