#include "firmware/embedded_image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "firmware/hex_record.h"
#include "firmware_test_support.h"
#include "process/build_paths.h"

namespace vek {
namespace {

const std::string kImageFile = vek::build_paths::kEmbeddedImageFile;
const std::string kImageGenerator = vek::build_paths::kImageGenerator;
const std::string kSrecCat = VEK_SREC_CAT;

// The address field (a 64-byte block number) the line at this index must carry.
uint16_t ExpectedBlock(std::size_t index) {
  if (index <= 472) return static_cast<uint16_t>(0x0200 + index);
  if (index == 473) return 0x03DF;
  return static_cast<uint16_t>(0x0400 + (index - 474));
}

TEST(EmbeddedImageTest, HeaderIsVek720Version3_26ForPlatform15Print19Bootloader3_0) {
  const TBl3FileHeader expected{.vek_class = 26133,
                                .vek_verH = 3,
                                .vek_verL = 26,
                                .vek_platform = 15,
                                .vek_print = 19,
                                .vek_date = "25.10.2017 17:08:24",
                                .vek_bl = 3,
                                .vek_bl_ver = 0};
  EXPECT_EQ(EmbeddedFWHeader, expected);
}

TEST(EmbeddedImageTest, EveryLineIsAValidRecordInTheFixedFraming) {
  HexCodec codec;
  for (std::size_t i = 0; i + 1 < EmbeddedFWLines.size(); ++i) {
    codec.HexLine = EmbeddedFWLines[i];
    ASSERT_EQ(codec.HexLine.size(), 139u) << i;
    ASSERT_TRUE(codec.ParseHexRecord()) << i << ": " << codec.HexLine;
    ASSERT_EQ(codec.HexRecord[0], 64) << i;
    ASSERT_EQ(codec.HexRecord[1] << 8 | codec.HexRecord[2], ExpectedBlock(i)) << i;
    ASSERT_EQ(codec.HexRecord[3], 0x00) << i;
  }
  EXPECT_EQ(EmbeddedFWLines[1215], ":00000001FF");
}

// Stand-in firmware must still look like data: identical records would hide a record
// sent twice or in the wrong place.
TEST(EmbeddedImageTest, NoTwoRecordsCarryTheSameData) {
  std::set<std::string> payloads;
  std::set<char> digits;
  for (std::size_t i = 0; i + 1 < EmbeddedFWLines.size(); ++i) {
    const std::string_view data = EmbeddedFWLines[i].substr(9, 128);
    EXPECT_TRUE(payloads.emplace(data).second) << "record " << i << " repeats an earlier one";
    digits.insert(data.begin(), data.end());
  }
  EXPECT_EQ(digits.size(), 16u);
}

// The compiled-in constants and the checked-in file are one image: the file is exactly
// the eight header lines and the 1,216 record lines, each ended by CR LF, no mark.
TEST(EmbeddedImageTest, TheImageFileHoldsExactlyTheCompiledInImage) {
  std::vector<std::string> lines = test::EmbeddedHeaderLines();
  lines.insert(lines.end(), EmbeddedFWLines.begin(), EmbeddedFWLines.end());
  EXPECT_TRUE(test::ReadFileBytes(kImageFile) == test::JoinLines(lines, "\r\n"))
      << kImageFile << " differs from the compiled-in image";
}

TEST(EmbeddedImageTest, TheGeneratorReproducesTheImageFileByteForByte) {
  test::TempDir dir;
  const std::string output = dir.File("generated.fw");
  const test::CommandResult run =
      test::RunCommand(test::ShellQuote(kImageGenerator) + " " + test::ShellQuote(output));
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(test::ReadFileBytes(output) == test::ReadFileBytes(kImageFile))
      << "run " << kImageGenerator << " " << kImageFile << " and commit the result";
}

class OutsideDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(kSrecCat.empty() || kSrecCat.ends_with("NOTFOUND"))
        << "srec_cat is missing: install the Debian package srecord";
  }

  // The records alone, as an Intel HEX file.
  std::string WriteRecords(const std::string& name, const std::string& recordText) {
    const std::string path = dir_.File(name);
    test::WriteFileBytes(path, recordText);
    return path;
  }

  // -multiple: the address field counts 64-byte blocks, so as byte addresses the
  // records overlap; that is expected here and no error.
  test::CommandResult Decode(const std::string& path) {
    return test::RunCommand(test::ShellQuote(kSrecCat) + " -disable-sequence-warnings " +
                            test::ShellQuote(path) + " -Intel -multiple -o /dev/null -Intel");
  }

  static std::string RecordText() {
    const std::string file = test::ReadFileBytes(kImageFile);
    std::size_t start = 0;
    for (int i = 0; i < 8; ++i) start = file.find("\r\n", start) + 2;
    return file.substr(start);
  }

  test::TempDir dir_;
};

TEST_F(OutsideDecoderTest, SrecCatAcceptsTheImagesRecords) {
  const test::CommandResult result = Decode(WriteRecords("image.hex", RecordText()));
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(result.Output.find("checksum"), std::string::npos) << result.Output;
}

// The check above can fail: srec_cat does look at every checksum.
TEST_F(OutsideDecoderTest, SrecCatRejectsACopyWithOneChecksumBroken) {
  std::string records = RecordText();
  // Line 600's checksum pair sits just before its CR LF.
  std::size_t end = 0;
  for (int i = 0; i < 600; ++i) end = records.find("\r\n", end) + 2;
  end = records.find("\r\n", end);
  records[end - 1] = records[end - 1] == '0' ? '1' : '0';

  const test::CommandResult result = Decode(WriteRecords("broken.hex", records));
  EXPECT_NE(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("checksum mismatch"), std::string::npos) << result.Output;
}

}  // namespace
}  // namespace vek
