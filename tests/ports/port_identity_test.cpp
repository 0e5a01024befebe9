// Ports named by their adapter: two names of one device found whatever their form, and the
// names that cannot be used refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/port_identity.h"

namespace vek {
namespace {

using ::testing::HasSubstr;
using Pair = std::optional<std::pair<std::string, std::string>>;

// ttyUSB1 and ttyUSB2 share a serial number and differ only in location (1.0 against 1.1), so the
// serial number alone is ambiguous. ttyS0 has no adapter data at all.
const std::vector<ListedPort> kPresent{
    {"/dev/ttyUSB0", {"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", "pci-0000:00:14.0-usb-0:2:1.0-port0"}},
    {"/dev/ttyUSB1", {"0403", "6010", "FT4D2X", "", "", "pci-0000:00:14.0-usb-0:3:1.0-port0"}},
    {"/dev/ttyUSB2", {"0403", "6010", "FT4D2X", "", "", "pci-0000:00:14.0-usb-0:3:1.1-port0"}},
    {"/dev/ttyS0", {}},
};

TEST(AdapterNamesCliTest, TwoNamesOfOneDeviceAreFoundWhateverTheirForm) {
  const struct {
    const char* what;
    std::vector<std::string> ports;
    // The two clashing names as they were given, in the order of the list, not the device they
    // lead to; nullopt when no two names meet.
    Pair same;
  } cases[] = {
      {"serial number and location of one adapter",
       {"serial:FT1234AB", "location:pci-0000:00:14.0-usb-0:2:1.0-port0"},
       Pair{{"serial:FT1234AB", "location:pci-0000:00:14.0-usb-0:2:1.0-port0"}}},
      {"serial number and the device it picks", {"/dev/ttyUSB0", "serial:ft1234ab"}, Pair{{"/dev/ttyUSB0", "serial:ft1234ab"}}},
      {"one serial number written twice, not plugged in", {"serial:ABC", "serial:abc"}, Pair{{"serial:ABC", "serial:abc"}}},
      {"the two ports of a dual adapter",
       {"location:pci-0000:00:14.0-usb-0:3:1.0-port0", "location:pci-0000:00:14.0-usb-0:3:1.1-port0"},
       std::nullopt},
      {"two adapters", {"serial:FT1234AB", "/dev/ttyUSB1"}, std::nullopt},
  };
  // The serial:ABC case has no match in kPresent, so the two names must be found equal by
  // themselves, ignoring case. In the dual adapter case the locations differ, and a shared serial
  // number must not make them one device.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindSamePort(c.ports, kPresent), c.same);
  }
}

TEST(AdapterNamesCliTest, ANameThatCannotBeUsedIsRefused) {
  const struct {
    std::vector<std::string> ports;
    const char* says;  // empty: usable
  } cases[] = {
      {{"serial:FT1234AB", "ttyUSB7"}, ""},
      {{"serial:NOT-PLUGGED"}, ""},  // may be plugged in before its run starts
      {{"ttyUSB1", "serial:"}, "put the serial number after the colon"},
      {{"serial:FT4D2X"}, "--port serial:FT4D2X picks 2 ports (/dev/ttyUSB1, /dev/ttyUSB2): name one of them by its location"},
  };
  for (const auto& c : cases) {
    // The trace shows the last name of the list, which in the refused cases is the one at fault.
    SCOPED_TRACE(c.ports.back());
    const std::string problem = AdapterNamesProblem(c.ports, kPresent);
    // An empty text needs its own exact check, because HasSubstr of an empty string matches any
    // problem and would let a wrongly refused name pass.
    if (std::string(c.says).empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_THAT(problem, HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace vek
