// The adapter behind a port, read from a sysfs tree laid out as the kernel lays it out, and
// the names that pick a port by its adapter, resolved against that tree as it changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "ports/adapter_identity_reader.h"
#include "ports/adapter_names.h"

namespace vek {

void PrintTo(const AdapterIdentity& a, std::ostream* out) {
  *out << a.vendorId << ":" << a.productId << " serial=" << a.serialNumber << " mfg=" << a.manufacturer
       << " product=" << a.product << " at=" << a.physicalPath;
  for (const auto& other : a.otherPhysicalPaths) *out << " or " << other;
}

namespace {

namespace fs = std::filesystem;
using test::FakeSysfs;

constexpr const char* kFtdiPlace = "pci-0000:00:14.0-usb-0:2:1.0-port0";

TEST(AdapterIdentityLinuxTest, ReadsTheUsbDeviceAboveTheTty) {
  const struct {
    const char* what;
    std::function<void(FakeSysfs&)> build;
    const char* port;
    AdapterIdentity identity;
  } cases[] = {
      {"a usb-serial adapter, three levels below its USB device",
       [](FakeSysfs& s) {
         s.AddUsbSerial("ttyUSB0", "1-2");
         s.SetUsbDevice("1-2", "0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART");
         s.AddByPath(kFtdiPlace, "ttyUSB0");
       },
       "ttyUSB0",
       {"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", kFtdiPlace}},
      {"a CDC ACM device, its tty on the interface",
       [](FakeSysfs& s) {
         s.AddAcm("ttyACM0", "1-3");
         s.SetUsbDevice("1-3", "1D6B", "0104", "", "", "Gadget Serial");
       },
       "/dev/ttyACM0",
       {"1d6b", "0104", "", "", "Gadget Serial", ""}},
      {"a CH340 without a serial number, and ids not hex are none",
       [](FakeSysfs& s) {
         s.AddUsbSerial("ttyUSB3", "1-4", "ch341");
         s.SetUsbDevice("1-4", "1a86", "75x3", "");
       },
       "ttyUSB3",
       {"1a86", "", "", "", "", ""}},
      {"the right adapter among two",
       [](FakeSysfs& s) {
         s.AddUsbSerial("ttyUSB0", "1-2");
         s.SetUsbDevice("1-2", "0403", "6001", "FT1234AB");
         s.AddUsbSerial("ttyUSB1", "1-4", "cp210x");
         s.SetUsbDevice("1-4", "10c4", "ea60", "0001");
         s.AddByPath(kFtdiPlace, "ttyUSB0");
         s.AddByPath("pci-0000:00:14.0-usb-0:4:1.0-port0", "ttyUSB1");
       },
       "ttyUSB1",
       {"10c4", "ea60", "0001", "", "", "pci-0000:00:14.0-usb-0:4:1.0-port0"}},
      {"a built-in UART has no USB device", [](FakeSysfs& s) { s.AddUart("ttyS0"); }, "ttyS0", {}},
      {"a port that is not there", [](FakeSysfs& s) { s.AddUart("ttyS0"); }, "ttyUSB7", {}},
      {"a pseudo-terminal", [](FakeSysfs& s) { s.AddVirtual("ptmx"); }, "ptmx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSysfs sysfs;
    c.build(sysfs);
    EXPECT_EQ(ReadSysfsAdapterIdentity(c.port, sysfs.root(), sysfs.byPathDir()), c.identity);
  }
}

// A port named through a link (/dev/serial/by-id/...) is the tty the link leads to.
TEST(AdapterIdentityLinuxTest, APortNamedThroughALinkIsTheTtyItLeadsTo) {
  FakeSysfs sysfs;
  sysfs.AddUsbSerial("ttyUSB2", "1-2");
  sysfs.SetUsbDevice("1-2", "0403", "6015", "DN0ABCDE");
  const fs::path dev = fs::path(sysfs.root()) / "dev";
  fs::create_directories(dev);
  std::ofstream(dev / "ttyUSB2") << "";
  fs::create_symlink(dev / "ttyUSB2", dev / "usb-FTDI_FT230X_DN0ABCDE-if00-port0");
  EXPECT_EQ(ReadSysfsAdapterIdentity((dev / "usb-FTDI_FT230X_DN0ABCDE-if00-port0").string(), sysfs.root(),
                                     sysfs.byPathDir())
                .serialNumber,
            "DN0ABCDE");
}

// Text from a device is bounded: a runaway attribute is cut, never read whole.
TEST(AdapterIdentityLinuxTest, AnOverlongAttributeIsCut) {
  FakeSysfs sysfs;
  sysfs.AddUsbSerial("ttyUSB0", "1-2");
  sysfs.SetUsbDevice("1-2", "0403", "6001", std::string(100000, 'S'), "", "");
  EXPECT_EQ(ReadSysfsAdapterIdentity("ttyUSB0", sysfs.root(), sysfs.byPathDir()).serialNumber.size(),
            kMaxIdentityField);
}

// The ports of the tree as --list-ports and the resolution see them.
std::vector<ListedPort> Present(const FakeSysfs& sysfs) {
  std::vector<ListedPort> ports;
  for (const auto& entry : ReadSysfsPortMap(sysfs.root()))
    ports.push_back({entry.portName, ReadSysfsAdapterIdentity(entry.portName, sysfs.root(), sysfs.byPathDir())});
  return ports;
}

// Pulled and plugged in again while another adapter took its old name: serial:... and
// location:... find it under its new one.
TEST(AdapterNamesLinuxTest, AReplugUnderAnotherNameIsFollowed) {
  FakeSysfs sysfs;
  sysfs.AddUsbSerial("ttyUSB0", "1-2");
  sysfs.SetUsbDevice("1-2", "0403", "6001", "FT1234AB");
  sysfs.AddByPath(kFtdiPlace, "ttyUSB0");
  EXPECT_EQ(ResolvePortName("serial:FT1234AB", Present(sysfs)).port, "/dev/ttyUSB0");

  sysfs.Remove("ttyUSB0");
  fs::remove(fs::path(sysfs.byPathDir()) / kFtdiPlace);
  EXPECT_EQ(ResolvePortName("serial:FT1234AB", Present(sysfs)).port, "") << "unplugged";

  sysfs.AddUsbSerial("ttyUSB0", "1-4", "cp210x");
  sysfs.SetUsbDevice("1-4", "10c4", "ea60", "0001");
  sysfs.AddUsbSerial("ttyUSB1", "1-2");
  sysfs.AddByPath(kFtdiPlace, "ttyUSB1");
  const PortResolution bySerial = ResolvePortName("serial:ft1234ab", Present(sysfs));
  EXPECT_EQ(bySerial.port, "/dev/ttyUSB1");
  EXPECT_EQ(bySerial.adapter.vendorId, "0403");
  EXPECT_EQ(ResolvePortName(std::string("location:") + kFtdiPlace, Present(sysfs)).port, "/dev/ttyUSB1");
}

// systemd 252 gives a node a second by-path link, with the USB revision in it, beside the one
// of older releases: a location in either form finds the port, and the one offered stays the
// older form, as --list-ports has always shown it.
TEST(AdapterNamesLinuxTest, ALocationInEitherByPathFormFindsThePort) {
  constexpr const char* kFtdiPlaceV2 = "pci-0000:00:14.0-usbv2-0:2:1.0-port0";
  FakeSysfs sysfs;
  sysfs.AddUsbSerial("ttyUSB0", "1-2");
  sysfs.SetUsbDevice("1-2", "0403", "6001", "FT1234AB");
  sysfs.AddByPath(kFtdiPlaceV2, "ttyUSB0");
  sysfs.AddByPath(kFtdiPlace, "ttyUSB0");
  sysfs.AddUsbSerial("ttyUSB1", "1-4", "cp210x");
  sysfs.SetUsbDevice("1-4", "10c4", "ea60", "0001");
  sysfs.AddByPath("pci-0000:00:14.0-usbv2-0:4:1.0-port0", "ttyUSB1");
  sysfs.AddByPath("pci-0000:00:14.0-usb-0:4:1.0-port0", "ttyUSB1");

  const AdapterIdentity read = ReadSysfsAdapterIdentity("ttyUSB0", sysfs.root(), sysfs.byPathDir());
  EXPECT_EQ(read.physicalPath, kFtdiPlace) << "the name offered";
  EXPECT_EQ(read.otherPhysicalPaths, std::vector<std::string>{kFtdiPlaceV2});

  const struct {
    std::string name;
    const char* port;
  } cases[] = {
      {std::string("location:") + kFtdiPlace, "/dev/ttyUSB0"},
      {std::string("location:") + kFtdiPlaceV2, "/dev/ttyUSB0"},
      {"location:pci-0000:00:14.0-usbv2-0:4:1.0-port0", "/dev/ttyUSB1"},
      {"location:pci-0000:00:14.0-usb-0:4:1.0-port0", "/dev/ttyUSB1"},
      // Another socket's name in the newer form picks nothing.
      {"location:pci-0000:00:14.0-usbv2-0:3:1.0-port0", ""},
      // The revision names a bus of its own: a USB 3 form is no name of a USB 2 link.
      {"location:pci-0000:00:14.0-usbv3-0:2:1.0-port0", ""},
  };
  const std::vector<ListedPort> present = Present(sysfs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortResolution r = ResolvePortName(c.name, present);
    EXPECT_EQ(r.port, c.port);
    EXPECT_TRUE(r.several.empty());
  }
}

}  // namespace
}  // namespace vek
