// The device nodes that tell a COM port's adapter, for each shape Windows builds: the ports of
// a dual adapter share their USB device, so only their interface nodes tell them apart.
#include "ports/usb_device_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

TEST(UsbDeviceNodesTest, TheIdentityFromTheUsbDeviceTheLocationFromTheNearestInterface) {
  const struct {
    const char* shape;
    std::vector<std::wstring> idsFromPortUp;
    UsbDeviceNodes nodes;
  } cases[] = {
      {"FT232R: the FTDI driver's port below the USB device",
       {L"FTDIBUS\\VID_0403+PID_6001+A10KZ3B1A\\0000", L"USB\\VID_0403&PID_6001\\A10KZ3B1A", L"USB\\ROOT_HUB30\\4&1&0&0"},
       {1, 1}},
      {"FT2232H port A: below interface 0, below the device",
       {L"FTDIBUS\\VID_0403+PID_6010+FT4D2XA\\0000", L"USB\\VID_0403&PID_6010&MI_00\\6&2C1E7A9&0&0000",
        L"USB\\VID_0403&PID_6010\\FT4D2X", L"USB\\ROOT_HUB30\\4&1&0&0"},
       {2, 1}},
      {"CP2105: the interface node is the port",
       {L"USB\\VID_10C4&PID_EA70&MI_01\\6&3A1B2C&0&0001", L"USB\\VID_10C4&PID_EA70\\0095A1B2", L"USB\\ROOT_HUB30\\4&1&0&0"},
       {1, 0}},
      {"a CDC ACM device of one function: the device is the port",
       {L"USB\\VID_2E8A&PID_000A\\E66138935F4B2A28"},
       {0, 0}},
      {"the device above the interface could not be read",
       {L"USB\\VID_10C4&PID_EA70&MI_00\\6&3A1B2C&0&0000"},
       {0, 0}},
      {"ids in lower case, as some drivers register them",
       {L"usb\\vid_10c4&pid_ea70&mi_00\\6&3a1b2c&0&0000", L"usb\\vid_10c4&pid_ea70\\0095a1b2"},
       {1, 0}},
      // A hub is a USB device too: the walk ends at the first one.
      {"the hub above the device is not the adapter",
       {L"FTDIBUS\\VID_0403+PID_6001+A10KZ3B1A\\0000", L"USB\\VID_0403&PID_6001\\A10KZ3B1A",
        L"USB\\VID_05E3&PID_0610\\5&1A2B3C&0&3"},
       {1, 1}},
      {"a motherboard's UART: no USB node at all", {L"ACPI\\PNP0501\\0", L"ACPI\\PNP0A08\\0"}, {}},
      {"an id that only begins like a USB one", {L"USBPRINT\\VID_04B8&PID_0005\\7&1"}, {}},
      {"no ids", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const UsbDeviceNodes nodes = FindUsbDeviceNodes(c.idsFromPortUp);
    EXPECT_EQ(nodes.identity, c.nodes.identity);
    EXPECT_EQ(nodes.location, c.nodes.location);
  }
}

}  // namespace
}  // namespace vek
