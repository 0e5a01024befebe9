#include <cctype>

#include "link/serial_port.h"
#include "ports/port_identity.h"

namespace vek {

std::string PortIdentity(const std::string& name) {
  // "COM3", "com3" and "\\.\COM3" open the same port; device names ignore case.
  std::string path = PortDevicePath(name);
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path;
}

}  // namespace vek
