// A session run to its end on the calling thread, for a front end without an event loop (the
// command line, a production station): the workers post into a queue, the pauses are slept
// and cut short by a stop.
#pragma once

#include <chrono>
#include <mutex>

#include "link/notification_queue.h"
#include "link/serial_port.h"
#include "session/update_session.h"

namespace vek {

// After the final notification the worker only frees itself; this bounds that.
inline constexpr std::chrono::milliseconds kWorkerEndBound{5000};

// Where the workers post: their notifications into the queue, and why a worker could not open
// the port, kept for the error notification that follows.
class SessionQueueTarget final : public NotificationTarget {
 public:
  void post(int32_t code, int32_t value) noexcept override { queue_.post(code, value); }
  void portOpenFailed(const PortOpenFailure& failure) noexcept override;

  NotificationQueue& queue() { return queue_; }
  PortOpenFailure openFailure();

 private:
  NotificationQueue queue_;
  std::mutex mutex_;
  PortOpenFailure openFailure_;
};

// Runs the session of `request` until it ends, then waits (bounded) for the last worker to be
// gone; returns the exit status.
int RunSessionToEnd(SessionRequest request, SessionEvents& events);

}  // namespace vek
