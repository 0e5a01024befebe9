/*
 * Reduces Windows device messages and udev actions to one question: whether a serial port came or
 * went.
 */
#include "ports/device_change.h"

#include <string_view>

namespace vek {

bool IsPortChange(const DeviceChangeMessage& message) {
  if (message.wParam != kDbtDeviceArrival && message.wParam != kDbtDeviceRemoveComplete) return false;
  return message.devicetype == kDbtDevTypPort;
}

std::optional<DeviceChangeMessage> MessageForUdevAction(const char* action) {
  // Tested first, because building a string_view from a null pointer is undefined.
  if (action == nullptr) return std::nullopt;
  const std::string_view text(action);
  if (text == "add") return DeviceChangeMessage{kDbtDeviceArrival, kDbtDevTypPort};
  if (text == "remove") return DeviceChangeMessage{kDbtDeviceRemoveComplete, kDbtDevTypPort};
  return std::nullopt;
}

}  // namespace vek
