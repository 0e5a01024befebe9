// WM_DEVICECHANGE as the source of port arrivals and removals, taken from the native event
// stream before Qt handles it (and passed on unchanged).
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "ports/device_change_win32.h"
#include "ui/port_change_monitor.h"

namespace vek {

class PortChangeMonitor::Impl : public QAbstractNativeEventFilter {
 public:
  Impl(PortChangeMonitor& owner, QObject* parent) : owner_(owner), widget_(qobject_cast<QWidget*>(parent)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Impl() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_DEVICECHANGE) return false;
    if (!IsWatchedWindow(msg->hwnd)) return false;
    emit owner_.deviceChange(DecodeDeviceChange(msg->wParam, msg->lParam));
    return false;
  }

 private:
  // The parent widget's native window is looked up when a message comes, as it may not have
  // been created when the monitor was.
  bool IsWatchedWindow(HWND hwnd) const {
    if (widget_ == nullptr) return true;
    return hwnd == reinterpret_cast<HWND>(widget_->window()->internalWinId());
  }

  PortChangeMonitor& owner_;
  QPointer<QWidget> widget_;
};

PortChangeMonitor::PortChangeMonitor(QObject* parent)
    : PortChangeSource(parent), impl_(std::make_unique<Impl>(*this, parent)) {}

PortChangeMonitor::~PortChangeMonitor() = default;

bool PortChangeMonitor::IsListening() const { return true; }

}  // namespace vek
