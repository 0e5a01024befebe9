// Where the main window learns that a serial port device arrived or went away, so that it
// reads the port list again. The system's source is PortChangeMonitor; a test hands in its own
// and reports the changes itself.
#pragma once

#include <QMetaType>
#include <QObject>

#include "ports/device_change.h"

Q_DECLARE_METATYPE(vek::DeviceChangeMessage)

namespace vek {

// On its own a source that never reports.
class PortChangeSource : public QObject {
  Q_OBJECT

 public:
  explicit PortChangeSource(QObject* parent = nullptr);

 signals:
  void deviceChange(vek::DeviceChangeMessage message);
};

}  // namespace vek
