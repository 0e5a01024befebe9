// udev as the source of port arrivals and removals: a netlink monitor on the tty subsystem,
// read from the GUI thread's event loop.
#include <libudev.h>

#include <QSocketNotifier>

#include "ui/port_change_monitor.h"

namespace vek {

class PortChangeMonitor::Impl {
 public:
  explicit Impl(PortChangeMonitor& owner) {
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    // "udev": events after udev has set the device node up, so the port can be opened.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
      return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &owner, [this, &owner] { Drain(owner); });
  }

  ~Impl() {
    notifier_.reset();
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool IsListening() const { return notifier_ != nullptr; }

 private:
  // The socket is non-blocking: read every queued device until none is left.
  void Drain(PortChangeMonitor& owner) {
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const auto message = MessageForUdevAction(udev_device_get_action(device));
      udev_device_unref(device);
      if (message) emit owner.deviceChange(*message);
    }
  }

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
};

PortChangeMonitor::PortChangeMonitor(QObject* parent) : PortChangeSource(parent), impl_(std::make_unique<Impl>(*this)) {}

PortChangeMonitor::~PortChangeMonitor() = default;

bool PortChangeMonitor::IsListening() const { return impl_->IsListening(); }

}  // namespace vek
