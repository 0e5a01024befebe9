/*
 * Loads firmware files from disk into the catalogue's globals and checks header, lines and
 * selection afterwards. The fixture resets LoadedFileHeader, LoadedFileLines and SelectedImage
 * before a test, restores them after it and provides a temporary folder for written files.
 * LoadFirmwareFile reports an unreadable header by returning false, while ReadFirmwareFileHeader
 * throws and leaves lines and selection alone. The repository's image file serves as the
 * reference: it and altered copies of it must come out equal to the embedded image.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/embedded_image.h"
#include "firmware/firmware_file.h"
#include "firmware_test_support.h"
#include "process/build_paths.h"

namespace vek {
namespace {

// Copies the embedded lines into a vector of strings, the type of LoadedFileLines, so that the two
// can be compared directly.
std::vector<std::string> EmbeddedLines() {
  return {EmbeddedFWLines.begin(), EmbeddedFWLines.end()};
}

using LoadFirmwareFileTest = test::FirmwareFileFixture;

// Ties the image file to the embedded image: changing one without the other fails here. The 1216
// lines give a last index of 1215.
TEST_F(LoadFirmwareFileTest, TheRepositorysImageFileLoadsAsTheEmbeddedImage) {
  ASSERT_TRUE(LoadFirmwareFile(build_paths::kEmbeddedImageFile));
  EXPECT_EQ(LoadedFileHeader, EmbeddedFWHeader);
  EXPECT_EQ(LoadedFileLines, EmbeddedLines());
  EXPECT_EQ(FWGetLastLineIndex(0), 1215);
  EXPECT_EQ(SelectedImage.load(), 0);
  EXPECT_EQ(FWGetHeader(0), FWGetHeader(1));
  // Goes through the selection instead of an explicit index. SelectedImage is 0 after the load, so
  // the answers must be those of the loaded file.
  EXPECT_EQ(FWSelectedLastLineIndex(), 1215);
  EXPECT_EQ(FWSelectedLine(473), EmbeddedFWLines[473]);
}

struct VariantCase {
  const char* Name;
  std::string (*Make)(const std::string& original);

  friend void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.Name; }
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Moves on past the inserted text so that it is not searched again: with "\r\n" to "\r", the
  // text "\r\n\n" becomes "\r\n" and stays so. The from string must not be empty, since an empty
  // one is found at each position and the loop would not end.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LoadVariantTest : public LoadFirmwareFileTest,
                        public ::testing::WithParamInterface<VariantCase> {};

// Files that went through an editor or another system still load as the same image.
TEST_P(LoadVariantTest, LoadsTheSameImage) {
  // Line ends are the very thing being varied, so the file is read and written back in binary
  // mode, without translation.
  const std::string original = test::ReadFileBytes(build_paths::kEmbeddedImageFile);
  const std::string path = Write("variant.fw", GetParam().Make(original));
  ASSERT_TRUE(LoadFirmwareFile(path));
  EXPECT_EQ(LoadedFileHeader, EmbeddedFWHeader);
  EXPECT_EQ(LoadedFileLines, EmbeddedLines());
  EXPECT_EQ(SelectedImage.load(), 0);
}

// The lambdas capture nothing and so fit the function pointer in VariantCase. NoFinalLineEnd cuts
// two bytes, which relies on the image file ending in "\r\n".
INSTANTIATE_TEST_SUITE_P(
    LineEnds, LoadVariantTest,
    ::testing::Values(
        VariantCase{"LineFeedOnly", [](const std::string& s) { return Replace(s, "\r\n", "\n"); }},
        VariantCase{"CarriageReturnOnly",
                    [](const std::string& s) { return Replace(s, "\r\n", "\r"); }},
        VariantCase{"ByteOrderMark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
        VariantCase{"ByteOrderMarkAndLineFeeds",
                    [](const std::string& s) { return "\xEF\xBB\xBF" + Replace(s, "\r\n", "\n"); }},
        VariantCase{"NoFinalLineEnd",
                    [](const std::string& s) { return s.substr(0, s.size() - 2); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

struct FailureCase {
  const char* Name;
  std::string Bytes;  // written as the file; unused when Path is not empty
  const char* Path;   // "" for the written file, "missing" or "directory"

  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }
};

class LoadFailureTest : public LoadFirmwareFileTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// A file whose header cannot be read loads nothing, shows nothing and leaves the selection
// as the caller set it; lines from an earlier load are gone.
TEST_P(LoadFailureTest, ReturnsFalseAndLeavesNoImage) {
  const FailureCase& c = GetParam();
  std::string path = Write("file.fw", c.Bytes);
  // Made into a string first, because == on two const char* values would compare addresses instead
  // of text.
  if (std::string(c.Path) == "missing") path = dir_.File("no such file.fw");
  if (std::string(c.Path) == "directory") path = dir_.Path().string();
  // Filled beforehand, since an empty list after the call would otherwise not prove that the load
  // cleared it.
  LoadedFileLines = {"from an earlier load"};

  EXPECT_FALSE(LoadFirmwareFile(path));
  EXPECT_TRUE(LoadedFileLines.empty());
  // The fixture stored -1 before the test, so this shows that the failed load selected nothing.
  EXPECT_EQ(SelectedImage.load(), -1);
  EXPECT_EQ(FWGetLastLineIndex(0), -1);
}

// The line index counts from 0. One record follows the header, so a file with an acceptable
// replacement loads with exactly that one line.
std::string HeaderWith(int line, const std::string& text) {
  std::vector<std::string> lines = test::EmbeddedHeaderLines();
  lines[line] = text;
  return test::JoinLines(lines, "\r\n") + ":00000001FF\r\n";
}

// Empty and OnlyRecords get past the bootloader line, which accepts unknown text, and fail at the
// second line, where the key "bootloader version" is due. FourHeaderLines runs out before
// versionL.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(FailureCase{"Missing", "", "missing"},
                      FailureCase{"Directory", "", "directory"},
                      FailureCase{"Empty", "", ""},
                      FailureCase{"CapitalClassKey", HeaderWith(2, "Class=26133"), ""},
                      FailureCase{"ValueNotInteger", HeaderWith(5, "platform=F5438"), ""},
                      FailureCase{"OnlyRecords", ":00000001FF\r\n", ""},
                      FailureCase{"FourHeaderLines", "bootloader=3\r\nbootloader version=0\r\n"
                                                     "class=26133\r\nversionH=3\r\n", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// A load can succeed without a single record, so a selection of 0 does not mean that there are
// lines; the last index of -1 tells.
TEST_F(LoadFirmwareFileTest, AHeaderOnlyFileLoadsWithNoLines) {
  LoadedFileLines = {"from an earlier load"};
  ASSERT_TRUE(LoadFirmwareFile(Write("header.fw", Header())));
  EXPECT_TRUE(LoadedFileLines.empty());
  EXPECT_EQ(FWGetLastLineIndex(0), -1);
  EXPECT_EQ(SelectedImage.load(), 0);
  EXPECT_EQ(LoadedFileHeader.vek_class, 26133);
}

// Lines with "=" go wherever they stand; every other line stays, empty ones included,
// and the update sequence refuses what is not a record when it gets there.
TEST_F(LoadFirmwareFileTest, DropsEveryLineWithAnEqualsSignAndKeepsAllOthers) {
  const std::string text = Header() +
                           ":4002000000\r\n"
                           "comment=dropped\r\n"
                           "\r\n"
                           "=\r\n"
                           "not a record\r\n"
                           ":00000001FF\r\n"
                           "trailing=also dropped\r\n";
  ASSERT_TRUE(LoadFirmwareFile(Write("mixed.fw", text)));
  const std::vector<std::string> expected{":4002000000", "", "not a record", ":00000001FF"};
  EXPECT_EQ(LoadedFileLines, expected);
  // Seven lines follow the header and three of them hold "=", which leaves four, with 3 as the
  // last index.
  EXPECT_EQ(FWGetLastLineIndex(0), 3);
}

// The record stands in eighth place, so the header read takes it for the date line and finds no
// date. It still stays in the image, because lines are dropped for holding "=" and not for their
// position.
TEST_F(LoadFirmwareFileTest, WithoutItsDateLineTheFirstRecordStaysInTheImage) {
  std::vector<std::string> lines = test::EmbeddedHeaderLines();
  lines.pop_back();
  lines.push_back(":00000001FF");
  ASSERT_TRUE(LoadFirmwareFile(Write("nodate.fw", test::JoinLines(lines, "\r\n"))));
  EXPECT_EQ(LoadedFileHeader.vek_date, "");
  EXPECT_EQ(LoadedFileLines, std::vector<std::string>{":00000001FF"});
}

TEST_F(LoadFirmwareFileTest, AnUnknownBootloaderStillLoads) {
  ASSERT_TRUE(LoadFirmwareFile(Write("bl.fw", HeaderWith(0, "bootloader=3 "))));
  EXPECT_EQ(LoadedFileHeader.vek_bl, 0xFFFF);
  EXPECT_EQ(SelectedImage.load(), 0);
}

// The second file differs in versionH alone. Afterwards the header comes from one file and the
// 1216 lines from the other, so the two globals need not belong together after this call.
TEST_F(LoadFirmwareFileTest, ReadingAHeaderReplacesTheHeaderButNotTheLines) {
  ASSERT_TRUE(LoadFirmwareFile(build_paths::kEmbeddedImageFile));
  ReadFirmwareFileHeader(Write("other.fw", HeaderWith(3, "versionH=4")));
  EXPECT_EQ(LoadedFileHeader.vek_verH, 4);
  EXPECT_EQ(LoadedFileHeader.vek_class, 26133);
  EXPECT_EQ(LoadedFileLines.size(), 1216u);
  EXPECT_EQ(SelectedImage.load(), 0);  // "File version" sets it itself
}

TEST_F(LoadFirmwareFileTest, ReadingAHeaderRaisesItsErrorsToTheCaller) {
  const std::string badValue = Write("bad.fw", HeaderWith(2, "class=VEK720"));
  const std::string missing = dir_.File("missing.fw");
  const std::string directory = dir_.Path().string();
  const struct {
    std::string Path;
    FirmwareFileErrorKind Kind;
    // Built at run time, because the temporary folder's name contains the process id. What follows
    // this start of the message is not checked.
    std::string MessageStart;
  } cases[] = {
      {badValue, FirmwareFileErrorKind::Conversion, badValue + ", line 3: "},
      {missing, FirmwareFileErrorKind::InputOutput, missing + ": cannot open for reading: "},
      {directory, FirmwareFileErrorKind::InputOutput, directory + ": cannot open for reading: "},
  };
  for (const auto& c : cases) {
    // Differs from both the fixture's -1 and the 0 of a successful load, so the check below would
    // notice either being written.
    SelectedImage = 1;
    try {
      ReadFirmwareFileHeader(c.Path);
      // Lets the loop go on to the remaining paths, where FAIL would end the test.
      ADD_FAILURE() << "no error for " << c.Path;
    } catch (const FirmwareFileError& e) {
      EXPECT_EQ(e.Kind(), c.Kind) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with(c.MessageStart)) << e.what();
    }
    EXPECT_EQ(SelectedImage.load(), 1);
  }
}

}  // namespace
}  // namespace vek
