#include "gui/window_notification_target.h"

#include <QCoreApplication>
#include <new>

#include "link/comm_thread.h"

namespace vek {

NotificationEvent::NotificationEvent(int32_t code, int32_t value) : QEvent(EventType()), code_(code), value_(value) {}

QEvent::Type NotificationEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

WindowNotificationTarget::WindowNotificationTarget(QObject* receiver) : receiver_(receiver) {}

void WindowNotificationTarget::Detach() {
  const std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

void WindowNotificationTarget::post(int32_t code, int32_t value) noexcept {
  const std::lock_guard lock(mutex_);
  if (receiver_ == nullptr) return;
  // The event queue takes ownership. Out of memory a notification is lost, as a post
  // that the system refuses would be; the worker must not die of it.
  auto* event = new (std::nothrow) NotificationEvent(code, value);
  if (event != nullptr) QCoreApplication::postEvent(receiver_, event);
}

void WindowNotificationTarget::portOpenFailed(const PortOpenFailure& failure) noexcept {
  const std::lock_guard lock(mutex_);
  try {
    openFailure_ = failure;
  } catch (...) {
    // Out of memory for the text: the cause alone still helps.
    openFailure_ = PortOpenFailure{failure.cause, failure.systemError, {}};
  }
}

PortOpenFailure WindowNotificationTarget::openFailure() {
  const std::lock_guard lock(mutex_);
  return openFailure_;
}

WindowNotificationTarget::Notice WindowNotificationTarget::Take(const NotificationEvent& event) {
  const std::lock_guard lock(mutex_);
  return {event.code_, event.value_};
}

namespace {
// Targets that a running worker may still post to when their window went away. A plain
// singly linked list of never-freed nodes: nothing here is destroyed at exit, while such a
// worker may still run.
struct ParkedTarget {
  WindowNotificationTarget* target;
  ParkedTarget* next;
};
ParkedTarget* g_parked = nullptr;
}  // namespace

void WindowNotificationTarget::Release(WindowNotificationTarget* target) {
  if (target == nullptr) return;
  target->Detach();
  // Workers are created on the GUI thread only, so none can appear between this test and
  // the delete; one that is still counted may still post.
  if (TCommThread::LiveCount() == 0) {
    delete target;
    return;
  }
  g_parked = new ParkedTarget{target, g_parked};
}

}  // namespace vek
