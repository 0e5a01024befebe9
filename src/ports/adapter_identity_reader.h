// Reading who a serial port's adapter is, from what the system keeps about its devices; one
// file per system (adapter_identity_linux.cpp, adapter_identity_win32.cpp) with this contract:
// - the port is never opened, and nothing is sent to any device: only the system's device
//   records are read, so that a port another program uses, or a logger mid-update, is left
//   alone;
// - a port the system tells nothing about (a built-in UART, a pseudo-terminal, a name that is
//   no port) gives the fields it can, possibly none; reading never fails;
// - text read from the system is bounded (kMaxIdentityField) and left as the device gave it,
//   but for the vendor and product ids, four lower-case hex digits.
#pragma once

#include <cstddef>
#include <string>

#include "ports/adapter_identity.h"

namespace vek {

// A USB string descriptor holds at most 126 UTF-16 units; a location path is of the same order.
inline constexpr std::size_t kMaxIdentityField = 512;

// The identity of the adapter behind `portName` (as --port takes it: "ttyUSB0",
// "/dev/serial/by-id/..." or "COM5").
AdapterIdentity ReadAdapterIdentity(const std::string& portName);

#ifndef _WIN32
// Linux: the USB device above the tty in `sysRoot` (vendor and product ids, serial number,
// manufacturer, product) and, as the physical path, the name of the link in `byPathDir` (udev's
// /dev/serial/by-path) that leads to the port's device node: the first in name order, the
// others (udev keeps several forms of the name) as its other physical paths.
AdapterIdentity ReadSysfsAdapterIdentity(const std::string& portName, const std::string& sysRoot = "/sys",
                                         const std::string& byPathDir = "/dev/serial/by-path");
#endif

}  // namespace vek
