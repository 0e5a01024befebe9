// The device notifications that matter to the port list: a serial port appeared or went
// away. Modelled on the WM_DEVICECHANGE message so that the Windows and the udev sources
// feed the same test.
#pragma once

#include <cstdint>
#include <optional>

namespace vek {

inline constexpr uint32_t kWmDeviceChange = 0x0219;
inline constexpr uint32_t kDbtDeviceArrival = 0x8000;
inline constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;
inline constexpr uint32_t kDbtDevTypVolume = 2;
inline constexpr uint32_t kDbtDevTypPort = 3;
inline constexpr uint32_t kDbtDevTypDeviceInterface = 5;

// The event (wParam) and, for events that carry a device broadcast header, its device type.
struct DeviceChangeMessage {
  uint32_t wParam = 0;
  uint32_t devicetype = 0;
};

// True when a port device arrived or was removed. The device type means something only for
// these two events, so it is not looked at for any other.
bool IsPortChange(const DeviceChangeMessage& message);

// The message a udev action on a tty stands for: "add" an arrival, "remove" a completed
// removal, both of a port; nothing for any other action (change, bind, ...) or none.
std::optional<DeviceChangeMessage> MessageForUdevAction(const char* action);

}  // namespace vek
