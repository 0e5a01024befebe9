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

  bool operator==(const PortMapEntry&) const = default;
};
using PortMap = std::vector<PortMapEntry>;

// The port names of the entries whose kernel name begins with \Device\VCP (letter case
// ignored), in map order. Plain hardware ports and other drivers' ports are left out.
std::vector<std::string> GetComPorts(const PortMap& map);

// The system's serial port map: the registry's on Windows; on Linux ReadSysfsPortMap's.
PortMap ReadSystemPortMap();

// The Linux serial port map, from the ttys under `sysRoot`/class/tty whose device has a driver
// bound (virtual consoles and pseudo-terminals have no device): USB serial adapters and CDC
// ACM devices (ttyUSB*, ttyACM*) are virtual COM ports named \Device\VCP<n>, the others
// (built-in UARTs) \Device\Serial<n>, each named `devDir`/<tty>. In the order of
// PortNameLess, so that ttyUSB2 comes before ttyUSB10. A missing tree gives an empty map.
PortMap ReadSysfsPortMap(const std::string& sysRoot = "/sys", const std::string& devDir = "/dev");

}  // namespace vek
