// The texts of the notifications and where they go.
#include <gtest/gtest.h>

#include "app/notification_text.h"
#include "firmware/catalogue.h"

namespace vek {
namespace {

// DescribeNotification is handed only code, value and port; the image it names comes from the
// globals SelectedImage and LoadedFileHeader. The fixture sets and clears them around each test,
// so that no test depends on what an earlier one left.
class NotificationTextTest : public ::testing::Test {
 protected:
  // Index 1 is the image that the expected texts below call VEK720 V3.26 BL3.0; the texts of codes
  // 0, 26 and 27 depend on it.
  void SetUp() override { SelectedImage = 1; }
  void TearDown() override {
    SelectedImage = -1;
    LoadedFileHeader = TBl3FileHeader{};
  }
};

struct TextCase {
  int32_t code;
  int32_t value;
  const char* text;
  NotificationOutputs outputs;
};

TEST_F(NotificationTextTest, EveryCodeHasItsTextAndOutputs) {
  // The flags stand in the order report, status, messageBox: R goes to the report alone, RS to the
  // status as well, All to all three.
  constexpr NotificationOutputs R{true, false, false}, RS{true, true, false}, All{true, true, true};
  // The code decides how the value is printed. Code 21 splits it into two bytes: 0x031A is major 3
  // and minor 0x1A = 26, so 3.26. Codes 14 and 15 print three hex digits, code 28 prints four. A
  // number without a known name gets a question mark; for 0x16615 the low half 0x6615 = 26133
  // finds the name.
  const TextCase cases[] = {
      {0, 0, "Update VEK720 V3.26 succesfully completed.", All},
      {1, 57, "Progress 57%", R},
      {11, 12, "Aborted because programming error at line 12 !", RS},
      {12, 700, "Aborted because conversion error at line  700 !", R},
      {13, 0, "Repeat update because communication error!", RS},
      {14, 0x1A, "Wrong answer from SD controller [TX 01A] !", R},
      {15, 0xABC, "Wrong answer from SD controller [RX ABC] !", R},
      {20, 26133, "Class 26133 [VEK720]", R},
      {20, 26125, "Class 26125 [?]", R},
      {20, 0x16615, "Class 91669 [VEK720]", R},  // the name from the low 16 bits, the number whole
      {21, 0x031A, "Version 3.26", R},
      {22, 15, "Platform 15 [F5438 WD]", R},
      {23, 19, "Print 19 [A10]", R},
      {23, 65535, "Print 65535 [?]", R},
      {24, 7, "Info 7", R},
      {25, 26133, "Update class 26133 [VEK720]", R},
      {26, 0, "Update VEK720 V3.26 BL3.0", RS},
      {27, 1, "Check VEK720 V3.26 BL3.0", R},
      {28, 0x12, "Update Info 0012", R},
      {31, 0, "Format..", RS},
      {32, 5, "SN 5 [0 0]", R},
      {40, 0, "Vector table is saved.", R},
      {40, 1, "Vector table is programmed.", R},
  };
  for (const auto& c : cases) {
    const auto m = DescribeNotification(c.code, c.value, "COM5");
    ASSERT_TRUE(m.has_value()) << c.code;
    EXPECT_EQ(m->text, c.text) << c.code;
    EXPECT_EQ(m->outputs.report, c.outputs.report) << c.text;
    EXPECT_EQ(m->outputs.status, c.outputs.status) << c.text;
    EXPECT_EQ(m->outputs.messageBox, c.outputs.messageBox) << c.text;
  }
}

TEST_F(NotificationTextTest, ErrorsByCode) {
  // Code 10 carries the error number in its value, and 0 and 30 share one general text. Box is for
  // value 43 alone, which reaches neither report nor status.
  constexpr NotificationOutputs RS{true, true, false}, All{true, true, true}, Box{false, false, true};
  const TextCase cases[] = {
      {10, 10, "Aborted because serial port \"COM5\" is not ready!", All},
      {10, 11, "Aborted because error when reading/writing to serial port!", All},
      {10, 20, "Process cancelled!", All},
      {10, 40, "Aborted because no update is available for this logger!", All},
      {10, 41, "Aborted because the logger is not ready!", All},
      {10, 42, "Aborted because last line is wrong !", All},
      {10, 43, "Aborted because conversion error!", Box},
      {10, 44, "Repeat because programming error!", RS},
      {10, 45, "Update was not successfull!", All},
      {10, 46, "Aborted because the logger transmitted an invalid answer!", All},
      {10, 47, "There is no update available or the logger has another update ID!", All},
      {10, 48, "Aborted because wrong answer from SD controller!", All},
      {10, 60, "Format was not successfull!", All},
      {10, 70, "Only read update info!", All},
      {10, 71, "Invalid SN!", All},
      {10, 0, "Fatal Exception has occurred!", All},
      {10, 30, "Fatal Exception has occurred!", All},
  };
  for (const auto& c : cases) {
    const auto m = DescribeNotification(c.code, c.value, "COM5");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->text, c.text) << c.value;
    EXPECT_EQ(m->outputs.messageBox, c.outputs.messageBox) << c.text;
    EXPECT_EQ(m->outputs.status, c.outputs.status) << c.text;
  }
}

TEST_F(NotificationTextTest, CodesThatShowNothing) {
  // Code 40 has texts for the values 0 and 1 only, so 2 gives none. The first pair is spelled out
  // because the list's element type is deduced from it; the bare braces after it cannot supply
  // one.
  for (auto [code, value] : {std::pair{99, 0}, {40, 2}, {2, 0}, {-1, 0}})
    EXPECT_FALSE(DescribeNotification(code, value, "").has_value()) << code << "/" << value;
}

TEST_F(NotificationTextTest, VersionMinorHasTwoDigitsAndFileImageIsNamed) {
  LoadedFileHeader = TBl3FileHeader{26133, 3, 5, 15, 19, "1.1.2020 00:00:00", 2, 1};
  // Index 0 takes the names from LoadedFileHeader. Its 3 and 5 become V3.05, with the minor padded
  // to two digits, while its 2 and 1 become BL2.1 without padding.
  SelectedImage = 0;
  EXPECT_EQ(DescribeNotification(0, 0, "")->text, "Update VEK720 V3.05 succesfully completed.");
  EXPECT_EQ(DescribeNotification(26, 0, "")->text, "Update VEK720 V3.05 BL2.1");
  EXPECT_EQ(DescribeNotification(27, 0, "")->text, "Check VEK720 V3.05 BL2.1");
  EXPECT_EQ(StartText("COM5"), "Start at serial port \"COM5\"");
}

}  // namespace
}  // namespace vek
