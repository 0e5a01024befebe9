// WM_DEVICECHANGE as Windows delivers it: the event in wParam, and for arrivals and completed
// removals a pointer to a device broadcast header in lParam.
#include "ports/device_change_win32.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

TEST(DeviceChangeWin32Test, OnlyPortArrivalsAndRemovalsArePortChanges) {
  struct Case {
    const char* what;
    WPARAM event;
    DWORD deviceType;  // of the header that lParam points to
    bool portChange;
  } cases[] = {
      {"port arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, true},
      {"port removed", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, true},
      {"volume arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, false},
      {"volume removed", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, false},
      {"interface arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, false},
      {"interface removed", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, false},
      {"removal query of a port", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_PORT, false},
      {"pending removal of a port", DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_PORT, false},
  };
  for (const auto& c : cases) {
    // The shape the system sends for a port: the header followed by the port's name.
    DEV_BROADCAST_PORT_W port{};
    port.dbcp_size = sizeof port;
    port.dbcp_devicetype = c.deviceType;
    const DeviceChangeMessage message = DecodeDeviceChange(c.event, reinterpret_cast<LPARAM>(&port));
    EXPECT_EQ(message.wParam, c.event) << c.what;
    EXPECT_EQ(IsPortChange(message), c.portChange) << c.what;
  }
}

// DBT_DEVNODES_CHANGED and DBT_CONFIGCHANGED come with lParam 0, DBT_CUSTOMEVENT and others with
// data that is no DEV_BROADCAST_HDR: for them the header must not be read at all. lParam here
// points into a page that is not readable, so reading it would crash the test.
TEST(DeviceChangeWin32Test, TheHeaderIsReadOnlyForArrivalsAndRemovals) {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  void* page = ::VirtualAlloc(nullptr, system.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(page, nullptr);
  const LPARAM unreadable = reinterpret_cast<LPARAM>(page);

  for (const WPARAM event : {WPARAM{DBT_DEVNODES_CHANGED}, WPARAM{DBT_CONFIGCHANGED},
                             WPARAM{DBT_DEVICEQUERYREMOVE}, WPARAM{DBT_CUSTOMEVENT}}) {
    const DeviceChangeMessage message = DecodeDeviceChange(event, unreadable);
    EXPECT_EQ(message.wParam, event);
    EXPECT_FALSE(IsPortChange(message)) << event;
  }
  EXPECT_FALSE(IsPortChange(DecodeDeviceChange(DBT_DEVNODES_CHANGED, 0)));
  ::VirtualFree(page, 0, MEM_RELEASE);
}

TEST(DeviceChangeWin32Test, AnArrivalWithoutHeaderIsNoPortChange) {
  EXPECT_FALSE(IsPortChange(DecodeDeviceChange(DBT_DEVICEARRIVAL, 0)));
}

}  // namespace
}  // namespace vek
