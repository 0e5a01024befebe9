// Tells the main window when a serial port device arrives or goes away, so the port list can
// be read again while the program runs. On Linux the source is udev (tty subsystem), on
// Windows the WM_DEVICECHANGE broadcast; both arrive as the same message.
#pragma once

#include <QObject>
#include <memory>

#include "ui/port_change_source.h"

namespace vek {

class PortChangeMonitor : public PortChangeSource {
  Q_OBJECT

 public:
  // On Windows, when parent is a widget only the messages of its window are reported, since
  // the broadcast reaches every top-level window of the program.
  explicit PortChangeMonitor(QObject* parent = nullptr);
  ~PortChangeMonitor() override;

  // False where the system's notifications cannot be received (a container without a udev
  // netlink socket); the monitor then stays silent.
  bool IsListening() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vek
