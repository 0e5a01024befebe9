// The Linux serial port map, read from sysfs: every tty with a driven device behind it is a
// serial port; USB serial adapters and CDC ACM devices are the virtual COM ports.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ports/port_list.h"
#include "ports/port_name_order.h"

namespace vek {

namespace fs = std::filesystem;

namespace {

bool IsVirtualComPort(const std::string& name) { return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0; }

}  // namespace

PortMap ReadSysfsPortMap(const std::string& sysRoot, const std::string& devDir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A tree that cannot be read, whole or in part, lists what was read: the list is offered,
  // never an error.
  for (fs::directory_iterator it(fs::path(sysRoot) / "class" / "tty", ec), end; !ec && it != end; it.increment(ec)) {
    // class/tty/<name> links into the device tree; its device link, and that device's driver
    // link, exist only for a tty that a bound driver serves.
    std::error_code existsError;
    if (!fs::exists(it->path() / "device" / "driver", existsError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), PortNameLess);

  PortMap map;
  int vcp = 0, serial = 0;
  for (const auto& name : names) {
    const std::string kernel = IsVirtualComPort(name) ? "\\Device\\VCP" + std::to_string(vcp++)
                                                      : "\\Device\\Serial" + std::to_string(serial++);
    map.push_back({kernel, devDir + "/" + name});
  }
  return map;
}

PortMap ReadSystemPortMap() { return ReadSysfsPortMap(); }

}  // namespace vek
