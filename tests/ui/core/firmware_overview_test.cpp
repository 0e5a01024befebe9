// The rows of the firmware overview: which headers, in which order, and how each is shown.
#include <gtest/gtest.h>

#include "firmware/catalogue.h"
#include "ui/firmware_overview.h"

namespace vek {
namespace {

class FirmwareOverviewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SelectedImage = -1;
    LoadedFileHeader = TBl3FileHeader{};
  }
};

TEST_F(FirmwareOverviewTest, OverviewRows) {
  SelectedImage = -1;
  auto headers = OverviewHeaders();
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(OverviewRow(headers[0]),
            (std::array<std::string, 6>{"VEK720", "3.26", "F5438 WD", "A10", "25.10.2017 17:08:24", "3.0"}));

  LoadedFileHeader = TBl3FileHeader{26133, 3, 5, 15, 19, "", 0xFFFF, 0};
  SelectedImage = 0;
  headers = OverviewHeaders();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(OverviewRow(headers[0]), (std::array<std::string, 6>{"VEK720", "3.05", "F5438 WD", "A10", "", "65535.0"}));
  EXPECT_EQ(OverviewRow(headers[1])[1], "3.26");
}

// The version columns at the edges of their fields: the minor version zero-padded to two
// digits, the bootloader version never padded, both up to the largest 16-bit value.
TEST_F(FirmwareOverviewTest, VersionColumns) {
  struct Case {
    uint16_t verH, verL, bl, blVer;
    const char* version;
    const char* bootloader;
  };
  const Case cases[] = {
      {0, 0, 0, 0, "0.00", "0.0"},
      {3, 5, 2, 1, "3.05", "2.1"},
      {3, 26, 3, 10, "3.26", "3.10"},
      {12, 100, 3, 0, "12.100", "3.0"},
      {65535, 65535, 65535, 65535, "65535.65535", "65535.65535"},
  };
  for (const Case& c : cases) {
    TBl3FileHeader header{26133, c.verH, c.verL, 15, 19, "", c.bl, c.blVer};
    const auto row = OverviewRow(header);
    EXPECT_EQ(row[1], c.version);
    EXPECT_EQ(row[5], c.bootloader);
  }
}

}  // namespace
}  // namespace vek
