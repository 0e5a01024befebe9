// What the open of every backend shares: the short form that only wants the reason's text.
#include "link/serial_port.h"

namespace vek {

std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud, std::string* why) {
  PortOpenFailure failure;
  auto port = OpenPort(name, baud, failure);
  if (!port && why != nullptr) *why = failure.text;
  return port;
}

}  // namespace vek
