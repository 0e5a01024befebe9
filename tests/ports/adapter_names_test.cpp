// The forms of a port name and which present port each picks. No system is read: the ports
// present are given, so the table holds on Linux and Windows alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/adapter_names.h"

namespace vek {
namespace {

TEST(AdapterNamesTest, TheFormsOfAPortName) {
  const struct {
    const char* name;
    PortNameForm form;
    const char* value;
  } cases[] = {
      {"ttyUSB0", PortNameForm::Device, "ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_FT1234AB-if00-port0", PortNameForm::Device,
       "/dev/serial/by-id/usb-FTDI_FT232R_FT1234AB-if00-port0"},
      {"COM12", PortNameForm::Device, "COM12"},
      {"serial:FT1234AB", PortNameForm::SerialNumber, "FT1234AB"},
      {"serial:a:b", PortNameForm::SerialNumber, "a:b"},
      {"location:pci-0000:00:14.0-usb-0:2:1.0-port0", PortNameForm::Location, "pci-0000:00:14.0-usb-0:2:1.0-port0"},
      {"location:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", PortNameForm::Location, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
      // Only the exact prefix: anything else is a device's name, opened as it is.
      {"Serial:FT1234AB", PortNameForm::Device, "Serial:FT1234AB"},
      {"serial", PortNameForm::Device, "serial"},
      {"serial:", PortNameForm::Device, "serial:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortName parsed = ParsePortName(c.name);
    EXPECT_EQ(parsed.form, c.form);
    EXPECT_EQ(parsed.value, c.value);
  }
}

TEST(AdapterNamesTest, AnEmptyOrOverlongAdapterNameIsRefusedWithItsReason) {
  const struct {
    std::string name;
    const char* says;  // empty: usable
  } cases[] = {
      {"serial:FT1234AB", ""},
      {"ttyUSB0", ""},
      {"serial:", "put the serial number after the colon"},
      {"location:", "put the location after the colon"},
      {"serial:" + std::string(600, 'x'), "longer than any serial number (600 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    const std::string problem = AdapterNameProblem(c.name);
    if (std::string(c.says).empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_LT(problem.size(), 200u) << "an overlong name is not echoed whole";
  }
}

TEST(AdapterNamesTest, WhichPresentPortANamePicks) {
  const std::vector<ListedPort> present{
      {"/dev/ttyS0", {}},
      {"/dev/ttyUSB0", {"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", "pci-0000:00:14.0-usb-0:2:1.0-port0"}},
      // Two ports of one dual adapter: one serial number, two places.
      {"/dev/ttyUSB1", {"0403", "6010", "FT4D2X", "", "", "pci-0000:00:14.0-usb-0:3:1.0-port0"}},
      {"/dev/ttyUSB2", {"0403", "6010", "FT4D2X", "", "", "pci-0000:00:14.0-usb-0:3:1.1-port0"}},
      {"/dev/ttyUSB3", {"1a86", "7523", "", "", "", "pci-0000:00:14.0-usb-0:4:1.0-port0"}},
  };
  const struct {
    const char* name;
    const char* port;
    std::vector<std::string> several;
    const char* serial;  // of the adapter found
  } cases[] = {
      {"serial:FT1234AB", "/dev/ttyUSB0", {}, "FT1234AB"},
      {"serial:ft1234ab", "/dev/ttyUSB0", {}, "FT1234AB"},  // Windows keeps it in capitals
      {"location:pci-0000:00:14.0-usb-0:3:1.1-port0", "/dev/ttyUSB2", {}, "FT4D2X"},
      {"location:pci-0000:00:14.0-usb-0:4:1.0-port0", "/dev/ttyUSB3", {}, ""},
      {"serial:FT4D2X", "", {"/dev/ttyUSB1", "/dev/ttyUSB2"}, ""},
      {"serial:FT1234A", "", {}, ""},  // a prefix is no match
      {"location:PCI-0000:00:14.0-USB-0:2:1.0-PORT0", "", {}, ""},
      // A device name is opened as given, with the identity of the port of that very name.
      {"/dev/ttyUSB0", "/dev/ttyUSB0", {}, "FT1234AB"},
      {"ttyUSB9", "ttyUSB9", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortResolution r = ResolvePortName(c.name, present);
    EXPECT_EQ(r.port, c.port);
    EXPECT_EQ(r.several, c.several);
    EXPECT_EQ(r.adapter.serialNumber, c.serial);
  }
  // Serial numbers are no wildcard: an adapter without one is never picked by an empty one.
  EXPECT_TRUE(MatchingPorts({PortNameForm::SerialNumber, ""}, present).empty());
}

}  // namespace
}  // namespace vek
