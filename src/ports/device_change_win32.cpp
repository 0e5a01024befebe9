/*
 * Unpacks a raw WM_DEVICECHANGE into the portable DeviceChangeMessage, after checking at compile
 * time that the portable constants equal the system's.
 */
#include "ports/device_change_win32.h"

#include <dbt.h>

namespace vek {

static_assert(DBT_DEVICEARRIVAL == kDbtDeviceArrival && DBT_DEVICEREMOVECOMPLETE == kDbtDeviceRemoveComplete &&
                  DBT_DEVTYP_PORT == kDbtDevTypPort && DBT_DEVTYP_VOLUME == kDbtDevTypVolume &&
                  DBT_DEVTYP_DEVICEINTERFACE == kDbtDevTypDeviceInterface && WM_DEVICECHANGE == kWmDeviceChange,
              "the portable constants must be the system's");

DeviceChangeMessage DecodeDeviceChange(WPARAM wParam, LPARAM lParam) {
  DeviceChangeMessage message{static_cast<uint32_t>(wParam), 0};
  // With lParam 0 the device type stays 0, which is not kDbtDevTypPort, so IsPortChange answers
  // false.
  if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam != 0)
    message.devicetype = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype;
  return message;
}

}  // namespace vek
