// One monotonic deadline, so that no wait in the link drifts with the wall clock.
#pragma once

#include <chrono>

namespace vek {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds fromNow) : at_(Clock::now() + fromNow) {}

  bool expired() const { return Clock::now() >= at_; }

  // Time left, never negative, rounded up to whole milliseconds so that a poll() on it
  // never wakes a hair too early and spins.
  std::chrono::milliseconds remaining() const {
    auto left = at_ - Clock::now();
    if (left <= Clock::duration::zero()) return std::chrono::milliseconds{0};
    return std::chrono::ceil<std::chrono::milliseconds>(left);
  }

  Clock::time_point at() const { return at_; }

 private:
  Clock::time_point at_;
};

}  // namespace vek
