// The port hot-plug source as a test drives it: the test says when a port arrived or went
// away, as udev or WM_DEVICECHANGE would.
#pragma once

#include "ports/device_change.h"
#include "ui/port_change_source.h"

namespace vek::test {

class FakePortChanges final : public PortChangeSource {
 public:
  using PortChangeSource::PortChangeSource;

  void Arrive() { emit deviceChange(DeviceChangeMessage{kDbtDeviceArrival, kDbtDevTypPort}); }
  void Remove() { emit deviceChange(DeviceChangeMessage{kDbtDeviceRemoveComplete, kDbtDevTypPort}); }
};

}  // namespace vek::test
