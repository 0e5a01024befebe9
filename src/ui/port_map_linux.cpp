// The Linux serial port map, read from sysfs: every tty with a device behind it is a serial
// port; USB serial adapters and CDC ACM devices are the virtual COM ports.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/port_list.h"

namespace vek {

namespace fs = std::filesystem;

PortMap ReadSysfsPortMap(const std::string& sysfsTtyDir, const std::string& devDir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsTtyDir, ec)) {
    // Virtual terminals and pseudo-terminals have no device; serial ports do.
    if (!fs::exists(entry.path() / "device", ec)) continue;
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());

  PortMap map;
  int vcp = 0, serial = 0;
  for (const auto& name : names) {
    const bool isVirtual = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    const std::string kernel = isVirtual ? "\\Device\\VCP" + std::to_string(vcp++)
                                         : "\\Device\\Serial" + std::to_string(serial++);
    map.push_back({kernel, devDir + "/" + name});
  }
  return map;
}

PortMap ReadSystemPortMap() { return ReadSysfsPortMap("/sys/class/tty"); }

}  // namespace vek
