// Who a serial port's adapter is, as far as the system tells: enough to tell two adapters of
// the same make apart after they were re-plugged and renumbered, and to say in an update
// record which unit was on the line. Every field may be empty; a built-in UART has none.
#pragma once

#include <string>
#include <vector>

namespace vek {

struct AdapterIdentity {
  std::string vendorId;      // USB vendor id, four lower-case hex digits ("0403")
  std::string productId;     // USB product id, four lower-case hex digits ("6001")
  std::string serialNumber;  // the adapter's own serial number string ("FT1234AB")
  std::string manufacturer;  // as the adapter names its maker
  std::string product;       // as the adapter names itself
  std::string physicalPath;  // where it is plugged: the by-path name on Linux, the location path on Windows
  // Further names of that place, found by a location as well but never offered: on Linux the
  // other by-path links to the same node (systemd 252 adds a `usbv2` one beside the `usb` one).
  std::vector<std::string> otherPhysicalPaths{};

  bool empty() const {
    return vendorId.empty() && productId.empty() && serialNumber.empty() && manufacturer.empty() &&
           product.empty() && physicalPath.empty();
  }
  bool operator==(const AdapterIdentity&) const = default;
};

}  // namespace vek
