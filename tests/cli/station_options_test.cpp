// What --station makes of its slots (names, labels, the checks) and of a logger's identity answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cli/station_identity.h"
#include "cli/station_options.h"
#include "link/crc8.h"

namespace vek::cli {
namespace {

// Without a label of its own a slot is called by the telling end of its name: the port chain
// between the colons of a USB path, the last # part, what follows "serial:", or the last part of a
// device path. A typed label follows the last equals sign, so /tmp/a=b=c is the name /tmp/a=b with
// the label c.
TEST(StationSlots, ShortNamesAndLabels) {
  const struct {
    const char* argument;
    const char* name;
    const char* label;
  } cases[] = {
      {"location:pci-0000:00:14.0-usb-0:1.2:1.0-port0", "location:pci-0000:00:14.0-usb-0:1.2:1.0-port0", "1.2"},
      {"location:pci-0000:00:14.0-usbv2-0:3.4.1:1.0-port0", "location:pci-0000:00:14.0-usbv2-0:3.4.1:1.0-port0",
       "3.4.1"},
      {"location:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(2)",
       "location:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(2)", "USB(2)"},
      {"location:platform-3f201000.serial", "location:platform-3f201000.serial", "platform-3f201000.serial"},
      {"serial:FT1234AB", "serial:FT1234AB", "FT1234AB"},
      {"/dev/ttyUSB3", "/dev/ttyUSB3", "ttyUSB3"},
      {"ttyACM0", "ttyACM0", "ttyACM0"},
      {"COM7", "COM7", "COM7"},
      {"location:pci-0000:00:14.0-usb-0:1.2:1.0-port0=B3", "location:pci-0000:00:14.0-usb-0:1.2:1.0-port0", "B3"},
      {"/dev/ttyUSB0=left", "/dev/ttyUSB0", "left"},
      {"/tmp/a=b=c", "/tmp/a=b", "c"},
  };
  for (const auto& c : cases) {
    const StationSlot slot = ParseSlotArgument(c.argument);
    EXPECT_EQ(slot.name, c.name) << c.argument;
    EXPECT_EQ(slot.label, c.label) << c.argument;
  }
}

// SlotsProblem judges the parsed slots together, so labels that were derived can clash too:
// /dev/a/ttyUSB0 and /dev/b/ttyUSB0 are different names, but both become ttyUSB0. The length cases
// sit at the limits: 128 label bytes pass and 129 do not, and the long name has 5 + 1020 = 1025
// bytes.
TEST(StationSlots, ProblemsAreRefusedWithTheirName) {
  const struct {
    std::vector<std::string> arguments;
    const char* problem;  // a part of it; empty: none
  } cases[] = {
      {{"/dev/ttyUSB0", "/dev/ttyUSB1"}, ""},
      {{"=B1"}, "before its label"},
      {{"/dev/ttyUSB0="}, "empty label"},
      {{"/dev/ttyUSB0", "/dev/ttyUSB0=X"}, "named twice"},
      {{"/dev/a/ttyUSB0", "/dev/b/ttyUSB0"}, "two slots are labelled ttyUSB0"},
      {{"serial:"}, "names no adapter"},
      {{"location:=B1"}, "location"},
      {{"/dev/ttyUSB0=" + std::string(128, 'L')}, ""},
      {{"/dev/ttyUSB0=" + std::string(129, 'L')}, "labels of more than 128 bytes"},
      {{"/dev/" + std::string(1020, 'n')}, "names of more than 1024 bytes"},
      // Typed text is shown made visible: an escape in it must not reach the terminal raw.
      {{"/dev/tty\x1b[2J", "/dev/tty\x1b[2J=X"}, "--slot /dev/tty\\x1b[2J is named twice"},
      {{"/dev/a=B\x07", "/dev/b=B\x07"}, "labelled B\\x07;"},
  };
  for (const auto& c : cases) {
    std::vector<StationSlot> slots;
    for (const std::string& a : c.arguments) slots.push_back(ParseSlotArgument(a));
    const std::string problem = SlotsProblem(slots);
    // An empty string is part of every string, so HasSubstr would accept any problem where none is
    // expected; those cases need the exact comparison.
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "") << c.arguments.front();
    } else {
      EXPECT_THAT(problem, ::testing::HasSubstr(c.problem)) << c.arguments.front();
    }
  }
}

TEST(StationSlots, ChildGetsTheDeviceAndItsUnitsRecordFields) {
  // ElementsAre fixes the order as well: the passed-on options first, then those the station sets.
  // The device opened and the slot's given name travel apart, in --port and --record-slot. Each
  // value is joined to its option by an equals sign, so a value that starts with a dash is still
  // read as a value.
  EXPECT_THAT(UnitChildArguments({"--max-repeats=3"}, {"/dev/ttyUSB1", "location:x-usb-0:1.2:1.0-port0", "B3", 7,
                                                       "20270102T164500Z-42"}),
              ::testing::ElementsAre("--max-repeats=3", "--port=/dev/ttyUSB1", "--yes", "--json",
                                     "--record-slot=location:x-usb-0:1.2:1.0-port0", "--record-slot-label=B3",
                                     "--record-unit=7", "--record-station-run=20270102T164500Z-42"));
  // Contains lets the list hold more than these. Seven of them, --port, --yes, --json and the four
  // --record options, are the ones UnitChildArguments writes itself.
  for (const char* option : {"--station", "--slot", "--expect", "--json", "--yes", "--port", "--skip-current",
                             "--record-slot", "--record-unit", "--record-station-run", "--record-slot-label"})
    EXPECT_THAT(StationOnlyOptions(), ::testing::Contains(std::string(option)));
}

TEST(StationSlots, RunIdIsTheStartInUtcAndTheProcess) {
  using namespace std::chrono;
  // The 900 ms must be cut off, not rounded: the id says second 07, not 08.
  const auto start = sys_days{year{2027} / 1 / 2} + hours{16} + minutes{45} + seconds{7} + milliseconds{900};
  EXPECT_EQ(StationRunId(start, 4242), "20270102T164507Z-4242");
}

// Builds an answer whose check byte is right. The class goes high byte first: 26133 is 0x6615,
// sent as 0x66, 0x15. The casts are needed because a braced list refuses to narrow int to uint8_t.
std::array<uint8_t, 8> Frame(uint16_t deviceClass, uint8_t major, uint8_t minor) {
  std::array<uint8_t, 8> f{0x81, 0, static_cast<uint8_t>(deviceClass >> 8), static_cast<uint8_t>(deviceClass & 0xFF),
                           major, minor, 0, 0};
  // Last, as it covers the seven bytes before it; a byte changed later makes the frame invalid.
  f[7] = Crc8(f.data(), 7);
  return f;
}

TEST(StationIdentity, AnswerGivesClassAndVersionInTheImagesForm) {
  const auto answer = ParseIdentityAnswer(Frame(26133, 3, 26));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->loggerClass, "26133");
  EXPECT_EQ(answer->version, "V3.26");
  // The minor number is padded to two digits, 5 to "05". The class has its top bit set, so its
  // high byte is above 0x7F.
  EXPECT_EQ(ParseIdentityAnswer(Frame(0xC802, 0, 5))->version, "V0.05");
  EXPECT_EQ(VersionText(3, 26), ParseIdentityAnswer(Frame(26133, 3, 26))->version);
  std::array<uint8_t, 8> broken = Frame(26133, 3, 26);
  // Flips one bit of the major number, 3 to 2, and leaves the old check byte; a CRC detects every
  // single-bit error.
  broken[4] ^= 1;
  EXPECT_FALSE(ParseIdentityAnswer(broken)) << "a frame whose check fails is no answer";
}

}  // namespace
}  // namespace vek::cli
