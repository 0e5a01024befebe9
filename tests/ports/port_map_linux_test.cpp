// The Linux port map read from a sysfs tree laid out as the kernel lays it out: which ttys
// are ports, which of them are virtual COM ports, their order and their names.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "ports/port_list.h"

namespace vek {

// gtest finds this printer through the namespace of its argument, so it stands in vek itself and
// not in the unnamed namespace below.
void PrintTo(const PortMapEntry& entry, std::ostream* out) { *out << entry.kernelName << " = " << entry.portName; }

namespace {

using test::FakeSysfs;

struct TreeCase {
  const char* what;
  std::function<void(FakeSysfs&)> build;
  PortMap map;
  std::vector<std::string> offered;  // GetComPorts of the map
};

TEST(PortMapLinuxTest, ReadsTheTtysThatADriverServes) {
  const TreeCase cases[] = {
      {"USB serial adapter", [](FakeSysfs& s) { s.AddUsbSerial("ttyUSB0", "1-2"); },
       {{"\\Device\\VCP0", "/dev/ttyUSB0"}}, {"/dev/ttyUSB0"}},
      {"CDC ACM device", [](FakeSysfs& s) { s.AddAcm("ttyACM0", "1-3"); },
       {{"\\Device\\VCP0", "/dev/ttyACM0"}}, {"/dev/ttyACM0"}},
      {"built-in UARTs are ports, not offered",
       [](FakeSysfs& s) {
         // Both UARTs hang off one device folder with one driver link, yet each must give an entry
         // of its own.
         s.AddUart("ttyS0");
         s.AddUart("ttyS1");
       },
       {{"\\Device\\Serial0", "/dev/ttyS0"}, {"\\Device\\Serial1", "/dev/ttyS1"}}, {}},
      {"virtual consoles and pseudo-terminals are no ports",
       [](FakeSysfs& s) {
         s.AddVirtual("tty0");
         s.AddVirtual("ptmx");
         s.AddVirtual("console");
       },
       {}, {}},
      {"a device without a driver is no port", [](FakeSysfs& s) { s.AddUnboundUart("ttyS4"); }, {}, {}},
      {"everything at once, counted as a person counts",
       [](FakeSysfs& s) {
         // Added out of order on purpose. Five of the seven ttys are ports, and ttyUSB2 must come
         // before ttyUSB10, which a plain text sort would reverse. The VCP numbers run across ACM
         // and USB ttys together (0, 1, 2), while the Serial numbers count apart from them.
         s.AddVirtual("tty0");
         s.AddUsbSerial("ttyUSB10", "1-4", "cp210x");
         s.AddUart("ttyS1");
         s.AddUsbSerial("ttyUSB2", "1-2");
         s.AddAcm("ttyACM0", "1-3");
         s.AddUart("ttyS0");
         s.AddUnboundUart("ttyS4");
       },
       {{"\\Device\\VCP0", "/dev/ttyACM0"},
        {"\\Device\\Serial0", "/dev/ttyS0"},
        {"\\Device\\Serial1", "/dev/ttyS1"},
        {"\\Device\\VCP1", "/dev/ttyUSB2"},
        {"\\Device\\VCP2", "/dev/ttyUSB10"}},
       {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, so that no tty of an earlier case shifts the numbering.
    FakeSysfs sysfs;
    c.build(sysfs);
    const PortMap map = ReadSysfsPortMap(sysfs.root());
    EXPECT_EQ(map, c.map);
    // Fed with the map just read, not the expected one, so a wrong map can fail both checks.
    EXPECT_EQ(GetComPorts(map), c.offered);
  }
}

TEST(PortMapLinuxTest, NamesThePortsInTheGivenDeviceFolder) {
  FakeSysfs sysfs;
  sysfs.AddUsbSerial("ttyUSB0", "1-2");
  // The second argument only replaces /dev in the names; the test never creates that folder.
  EXPECT_EQ(ReadSysfsPortMap(sysfs.root(), "/tmp/devices"), (PortMap{{"\\Device\\VCP0", "/tmp/devices/ttyUSB0"}}));
}

TEST(PortMapLinuxTest, AMissingTreeGivesAnEmptyMap) {
  std::string gone;
  {
    // The inner scope ends the tree's life, so the path kept in gone names a folder that has been
    // deleted. The second half covers the other case: the root exists but has no class folder.
    FakeSysfs sysfs;
    gone = sysfs.root();
  }
  EXPECT_TRUE(ReadSysfsPortMap(gone).empty());
  FakeSysfs withoutTtys;
  std::filesystem::remove_all(std::filesystem::path(withoutTtys.root()) / "class");
  EXPECT_TRUE(ReadSysfsPortMap(withoutTtys.root()).empty());
}

// Unplugging and plugging in again: each read sees the tree as it is then.
TEST(PortMapLinuxTest, FollowsTheTreeBetweenReads) {
  FakeSysfs sysfs;
  sysfs.AddUsbSerial("ttyUSB0", "1-2");
  sysfs.AddUsbSerial("ttyUSB1", "1-4");
  sysfs.Remove("ttyUSB0");
  // ttyUSB1 is now VCP0: the number comes from the place among the ports found in this read and
  // does not stay with a tty.
  EXPECT_EQ(ReadSysfsPortMap(sysfs.root()), (PortMap{{"\\Device\\VCP0", "/dev/ttyUSB1"}}));
  // Reuses the USB port that ttyUSB0 left. The new tty sorts ahead of ttyUSB1 although it was
  // added later.
  sysfs.AddAcm("ttyACM0", "1-2");
  EXPECT_EQ(GetComPorts(ReadSysfsPortMap(sysfs.root())), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1"}));
}

}  // namespace
}  // namespace vek
