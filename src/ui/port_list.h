// The ports a logger can be reached on: the virtual COM ports (USB serial adapters and
// CDC ACM devices) of the system's serial port map, in the map's order.
#pragma once

#include <string>
#include <vector>

namespace vek {

// One entry of a serial port map: the kernel device name (such as \Device\VCP0) and the
// name a user opens the port by (COM5 on Windows, /dev/ttyUSB0 on Linux).
struct PortMapEntry {
  std::string kernelName;
  std::string portName;
};
using PortMap = std::vector<PortMapEntry>;

// The port names of the entries whose kernel name begins with \Device\VCP (letter case
// ignored), in map order. Plain hardware ports and other drivers' ports are left out.
std::vector<std::string> GetComPorts(const PortMap& map);

// The system's serial port map: the registry's on Windows; on Linux one built from sysfs
// (`sysfsTtyDir`, normally /sys/class/tty), in which USB serial adapters and CDC ACM
// devices (ttyUSB*, ttyACM*) are virtual COM ports named \Device\VCP<n>, and other serial
// devices with a driver (built-in UARTs) are \Device\Serial<n>. Sorted by device name.
PortMap ReadSystemPortMap();
PortMap ReadSysfsPortMap(const std::string& sysfsTtyDir, const std::string& devDir = "/dev");

}  // namespace vek
