#include "link/notification_queue.h"

namespace vek {

void NotificationQueue::post(int32_t code, int32_t value) noexcept {
  try {
    std::lock_guard lock(mutex_);
    items_.push_back({code, value, std::chrono::system_clock::now()});
    // Notified under the lock: once the receiver sees the final notification it may destroy
    // the queue, which must not happen while this thread is still inside notify_one.
    arrived_.notify_one();
  } catch (...) {
    // Out of memory while queueing: the worker must go on and close its port; the
    // notification is lost, as a failed post of a window message would be.
  }
}

std::optional<Notification> NotificationQueue::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
  Notification n = items_.front();
  items_.pop_front();
  return n;
}

}  // namespace vek
