// Which image lines the update sequence lets through to the logger.
#include "link/image_line_check.h"

#include <gtest/gtest.h>

#include <ostream>

#include "update_fixture.h"

namespace vek::test {
namespace {

// The name becomes the test's suffix, so it must be unique and consist of letters, digits or
// underscores.
struct LineCase {
  const char* name;
  std::string line;
  bool programmable;

  // GoogleTest finds this by argument lookup and prints the short name instead of the whole
  // struct.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class ImageLineCheckTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ImageLineCheckTest, Decides) {
  HexCodec codec;
  EXPECT_EQ(IsProgrammableImageLine(codec, GetParam().line), GetParam().programmable) << GetParam().line;
}

// A type 0 record passes only with exactly 64 data bytes; 0, 16, 63 and 65 are refused. Other
// types pass at any length tried here, provided the line itself is well formed. BadChecksum keeps
// the first 137 characters, a colon and 68 bytes in hex, and puts "00" where the checksum 3E
// belongs: 0x40 + 0x02 + 64 * 0x5A is 0x16C2, and 0x100 - 0xC2 is 0x3E.
INSTANTIATE_TEST_SUITE_P(
    Records, ImageLineCheckTest,
    ::testing::Values(LineCase{"DataRecordOf64Bytes", DataLine(0x0200, 0x5A), true},
                      LineCase{"VectorBlock", DataLine(0x03DF, 0xFF), true},
                      LineCase{"DataRecordOf16Bytes", RecordLine(0, 0x0200, 16, 0x5A), false},
                      LineCase{"DataRecordOf63Bytes", RecordLine(0, 0x0200, 63, 0x5A), false},
                      LineCase{"DataRecordOf0Bytes", RecordLine(0, 0x0200, 0, 0), false},
                      LineCase{"DataRecordOf65Bytes", RecordLine(0, 0x0200, 65, 0x5A), false},
                      // Records of other types carry no flash contents; the sequence skips them.
                      LineCase{"ExtendedAddressRecord", RecordLine(4, 0x0000, 2, 0), true},
                      LineCase{"EndOfFileRecord", ":00000001FF", true},
                      LineCase{"RequestTypeOf64Bytes", RecordLine(5, 0x0000, 64, 0x31), true},
                      LineCase{"BadChecksum", DataLine(0x0200, 0x5A).substr(0, 137) + "00", false},
                      LineCase{"LowerCaseDigits", ":00000001ff", false},
                      LineCase{"Empty", "", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace vek::test
