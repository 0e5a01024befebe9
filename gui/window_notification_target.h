// The window's side of the worker's notifications: each post becomes a queued Qt event for
// an object on the GUI thread, handled there in posting order. The worker never touches a
// widget and never waits.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <mutex>

#include "link/notification.h"
#include "link/serial_port.h"

namespace vek {

// One posted notification as it travels through the GUI thread's event queue.
class NotificationEvent final : public QEvent {
 public:
  NotificationEvent(int32_t code, int32_t value);
  static QEvent::Type EventType();

 private:
  friend class WindowNotificationTarget;
  int32_t code_;
  int32_t value_;
};

class WindowNotificationTarget final : public NotificationTarget {
 public:
  struct Notice {
    int32_t code;
    int32_t value;
  };

  // Posts go to `receiver` until Detach.
  explicit WindowNotificationTarget(QObject* receiver);

  // From here on posts are dropped. A worker may outlive the window that started it (the
  // user closed the program during a run), so the target outlives the window: see Release.
  void Detach();

  // Called from any thread: queues a NotificationEvent for the receiver.
  void post(int32_t code, int32_t value) noexcept override;
  // Called from the worker's thread before it posts that its port did not open: kept for the
  // GUI thread, which reads it when that notification arrives.
  void portOpenFailed(const PortOpenFailure& failure) noexcept override;
  PortOpenFailure openFailure();

  // The code and value of an event this target posted. Read under the lock that the post
  // held, so that the hand-over from the worker is visible to the thread checker too (the
  // lock inside Qt's event queue is invisible to it).
  Notice Take(const NotificationEvent& event);

  // The window is going: detach, and free the target when no worker can hold it any more;
  // otherwise it is parked for the rest of the process, still reachable, never freed.
  static void Release(WindowNotificationTarget* target);

 private:
  ~WindowNotificationTarget() override = default;

  std::mutex mutex_;
  QObject* receiver_;
  PortOpenFailure openFailure_;
};

}  // namespace vek
