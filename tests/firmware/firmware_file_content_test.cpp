// A firmware file is read once: the header and the records of a load come from the bytes of
// that one read, even when the file is rewritten or fails meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_open_counter.h"
#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"
#include "firmware/firmware_file_content.h"
#include "firmware_test_support.h"

namespace vek {
namespace {

using FirmwareFileContentTest = test::FirmwareFileFixture;

// Two versions of one image file, told apart by their minor version and their one record.
const std::string kFirstVersion =
    "bootloader=3\r\nbootloader version=0\r\nclass=26133\r\nversionH=3\r\nversionL=26\r\n"
    "platform=15\r\nprint=19\r\ndate=25.10.2017 17:08:24\r\n:0400000001020304F2\r\n:00000001FF\r\n";
const std::string kSecondVersion =
    "bootloader=3\r\nbootloader version=0\r\nclass=26133\r\nversionH=3\r\nversionL=27\r\n"
    "platform=15\r\nprint=19\r\ndate=01.02.2020 10:00:00\r\n:0400000005060708E2\r\n"
    ":0400010005060708E1\r\n:00000001FF\r\n";

#ifdef __linux__
TEST_F(FirmwareFileContentTest, EachReadingOpensTheFileOnce) {
  const std::string path = Write("image.fw", kFirstVersion);
  const struct {
    const char* Name;
    std::function<void()> Read;
  } readers[] = {
      {"load", [&] { EXPECT_TRUE(LoadFirmwareFile(path)); }},
      {"header", [&] { ReadFirmwareFileHeader(path); }},
      {"content", [&] { EXPECT_EQ(ReadFirmwareFileContent(path).Bytes, kFirstVersion); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.Name);
    test::FileOpenCounter counter(path);
    ASSERT_TRUE(counter.Watching());
    reader.Read();
    EXPECT_EQ(counter.Opens(), 1);
  }
}
#endif

// The file is rewritten between the read and the load, as an editor or a build does it:
// the load takes header and records from what was read, not from the new file.
TEST_F(FirmwareFileContentTest, ALoadTakesHeaderAndRecordsFromTheReadNotTheFileNow) {
  const std::string path = Write("image.fw", kFirstVersion);
  const FirmwareFileContent content = ReadFirmwareFileContent(path);
  Write("image.fw", kSecondVersion);

  ASSERT_TRUE(LoadFirmwareFile(content));
  EXPECT_EQ(LoadedFileHeader.vek_verL, 26);
  EXPECT_EQ(LoadedFileHeader.vek_date, "25.10.2017 17:08:24");
  EXPECT_EQ(LoadedFileLines, (std::vector<std::string>{":0400000001020304F2", ":00000001FF"}));
  EXPECT_EQ(SelectedImage.load(), 0);

  // Gone meanwhile, or broken: what was read still holds.
  std::filesystem::remove(path);
  EXPECT_FALSE(FirmwareHeaderError(content).has_value());
  ASSERT_TRUE(LoadFirmwareFile(content));
  EXPECT_EQ(LoadedFileLines.size(), 2u);
}

// The check that the window and the command line make before a run: the same error as reading
// the header from the file itself, opening included, and no global written.
TEST_F(FirmwareFileContentTest, TheHeaderErrorIsTheFilesOwnAndTouchesNoGlobal) {
  const std::string badValue = Write("bad.fw", "bootloader=3\r\nbootloader version=x\r\n");
  const std::string missing = dir_.File("missing.fw");
  const std::string directory = dir_.Path().string();
  const struct {
    std::string Path;
    std::optional<FirmwareFileErrorKind> Kind;  // none: the header reads
    std::string MessageStart;  // the system's own words for why it cannot open may follow
  } cases[] = {
      {Write("good.fw", kFirstVersion), std::nullopt, ""},
      {badValue, FirmwareFileErrorKind::Conversion,
       badValue + ", line 2: value of \"bootloader version\" is not an integer: \"x\""},
      {missing, FirmwareFileErrorKind::InputOutput,
       missing + ": cannot open for reading: "},
      {directory, FirmwareFileErrorKind::InputOutput, directory + ": cannot open for reading: is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    LoadedFileHeader.vek_class = 1234;
    LoadedFileLines = {"kept"};
    SelectedImage = 1;
    const std::optional<FirmwareFileError> error = FirmwareHeaderError(ReadFirmwareFileContent(c.Path));
    EXPECT_EQ(LoadedFileHeader.vek_class, 1234);
    EXPECT_EQ(LoadedFileLines, std::vector<std::string>{"kept"});
    EXPECT_EQ(SelectedImage.load(), 1);
    ASSERT_EQ(error.has_value(), c.Kind.has_value());
    if (!error) continue;
    EXPECT_EQ(error->Kind(), *c.Kind);
    EXPECT_TRUE(std::string(error->what()).starts_with(c.MessageStart)) << error->what();
  }
}

#ifdef __linux__
// A regular file whose reading fails: a process's own memory, read at address 0, which no
// process maps. The failure comes out where the reader meets it, as an input/output error at
// that line, not as the short file the bytes before it would make.
TEST_F(FirmwareFileContentTest, AReadFailureIsAnInputOutputErrorAtItsLine) {
  const std::string path = "/proc/self/mem";
  const FirmwareFileContent content = ReadFirmwareFileContent(path);
  ASSERT_TRUE(content.ReadFailed);
  EXPECT_TRUE(content.Bytes.empty());

  const std::optional<FirmwareFileError> error = FirmwareHeaderError(content);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Kind(), FirmwareFileErrorKind::InputOutput);
  EXPECT_EQ(std::string(error->what()), path + ", line 1: input/output error while reading");
  LoadedFileLines = {"from an earlier load"};
  EXPECT_FALSE(LoadFirmwareFile(path));
  EXPECT_TRUE(LoadedFileLines.empty());
  EXPECT_EQ(SelectedImage.load(), -1);
}
#endif

}  // namespace
}  // namespace vek
