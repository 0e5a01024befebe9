// Which of the device nodes Windows keeps from a COM port up to its USB device tell what of the
// adapter. Kept apart from SetupAPI so that the choice can be tried on every shape of device.
//
// The port's own node is that of its driver: FTDIBUS\... below the USB device for an FT232R,
// below an interface node (USB\VID_0403&PID_6010&MI_00\...) for each port of an FT2232; for a
// CP2105 or a composite device's ACM function the interface node is the port. The USB device
// (USB\VID_xxxx&PID_yyyy\<serial>) holds the ids, the serial number and the names; the two
// ports of a dual adapter share it, so the place a port is told apart by is its interface's
// location path (...#USB(2)#USBMI(1)).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vek {

struct UsbDeviceNodes {
  // The USB device; the interface node when the device above it could not be read, as its
  // instance id holds the ids as well.
  std::optional<std::size_t> identity;
  // The nearest interface node, or the USB device for a single-function adapter.
  std::optional<std::size_t> location;

  bool operator==(const UsbDeviceNodes&) const = default;
};

// `instanceIds` from the port's own node up its parents; indexes into it.
UsbDeviceNodes FindUsbDeviceNodes(const std::vector<std::wstring>& instanceIds);

}  // namespace vek
