#include "ui/port_change_source.h"

namespace vek {

// Registered so that the message also crosses a queued connection whole.
PortChangeSource::PortChangeSource(QObject* parent) : QObject(parent) { qRegisterMetaType<DeviceChangeMessage>(); }

}  // namespace vek
