// A notification target for front ends without a window: the worker posts into a queue,
// the front end's thread takes the notifications out in posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "link/notification.h"

namespace vek {

struct Notification {
  int32_t code = 0;
  int32_t value = 0;
  std::chrono::system_clock::time_point at{};  // when it was posted, for report time stamps
};

// The codes after which a worker has closed its port and ends: success, error, repeat.
constexpr bool IsFinalNotification(int32_t code) {
  return code == note::kSuccess || code == note::kError || code == note::kCommunicationRepeat;
}

class NotificationQueue final : public NotificationTarget {
 public:
  void post(int32_t code, int32_t value) noexcept override;
  // The next notification, or nothing when none came within the time.
  std::optional<Notification> wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Notification> items_;
};

}  // namespace vek
