// What the firmware file reader does with files that are no firmware files: FIFOs, devices,
// directories, files far too large or with lines far too long. It must neither wait nor fill
// the memory, and must say which file (and line) is wrong.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "firmware/windows_prelude.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/device_tables.h"
#include "firmware/firmware_file.h"
#include "firmware/hex_record.h"
#include "firmware_test_support.h"

namespace vek {
namespace {

// Reading a small file takes milliseconds; this only tells a wait from work.
constexpr auto kHangBound = std::chrono::seconds(10);

using FileLimitsTest = test::FirmwareFileFixture;

// The error ReadFirmwareFileHeader raises for the file, or a failure when there is none.
FirmwareFileError HeaderError(const std::string& path) {
  try {
    ReadFirmwareFileHeader(path);
  } catch (const FirmwareFileError& e) {
    return e;
  }
  ADD_FAILURE() << "no error for " << path;
  return FirmwareFileError(FirmwareFileErrorKind::InputOutput, "");
}

struct NotRegularCase {
  const char* Name;
  std::function<std::string(const test::TempDir&)> Make;  // gives the path
  const char* Says;                                        // in the message after "cannot open for reading: "

  friend void PrintTo(const NotRegularCase& c, std::ostream* os) { *os << c.Name; }
};

class NotRegularTest : public FileLimitsTest, public ::testing::WithParamInterface<NotRegularCase> {};

// Neither reading the header ("File version", the CLI's check) nor loading ("File", --file)
// opens anything but a regular file; both say what the path is instead.
TEST_P(NotRegularTest, IsRefusedWithoutReadingIt) {
  const NotRegularCase& c = GetParam();
  const std::string path = c.Make(dir_);
  const FirmwareFileError e = HeaderError(path);
  EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::InputOutput);
  EXPECT_EQ(std::string(e.what()), path + ": cannot open for reading: " + c.Says);

  LoadedFileLines = {"from an earlier load"};
  EXPECT_FALSE(LoadFirmwareFile(path));
  EXPECT_TRUE(LoadedFileLines.empty());
  EXPECT_EQ(SelectedImage.load(), -1);
}

std::vector<NotRegularCase> NotRegularCases() {
  std::vector<NotRegularCase> cases{
      {"Directory", [](const test::TempDir& d) { return d.Path().string(); }, "is a directory"},
  };
#ifdef _WIN32
  cases.push_back({"NulDevice", [](const test::TempDir&) { return std::string("NUL"); },
                   "is a character device, not a regular file"});
#else
  cases.push_back({"NullDevice", [](const test::TempDir&) { return std::string("/dev/null"); },
                   "is a character device, not a regular file"});
  // Endless: read as a file, it would grow one line until the memory runs out.
  cases.push_back({"ZeroDevice", [](const test::TempDir&) { return std::string("/dev/zero"); },
                   "is a character device, not a regular file"});
  cases.push_back({"SymlinkToDevice",
                   [](const test::TempDir& d) {
                     const std::string link = d.File("looks-like.fw");
                     std::filesystem::create_symlink("/dev/zero", link);
                     return link;
                   },
                   "is a character device, not a regular file"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, NotRegularTest, ::testing::ValuesIn(NotRegularCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

#ifndef _WIN32
// A FIFO that no program writes to: opening it for reading the ordinary way waits for a
// writer for ever, on the desktop program's UI thread too.
TEST_F(FileLimitsTest, AFifoWithoutWriterIsRefusedAtOnce) {
  const std::string fifo = dir_.File("firmware.fw");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const std::vector<std::pair<const char*, std::function<void()>>> readers{
      {"header", [&] {
         const FirmwareFileError e = HeaderError(fifo);
         EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::InputOutput);
         EXPECT_EQ(std::string(e.what()),
                   fifo + ": cannot open for reading: is a FIFO (named pipe), not a regular file");
       }},
      {"load", [&] { EXPECT_FALSE(LoadFirmwareFile(fifo)); }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(kHangBound) != std::future_status::ready) {
      // Be the writer it waits for, so that the reader ends and the test with it.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "reading the FIFO waited for a writer";
    }
    try {
      done.get();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "after the writer came: " << e.what();
    }
  }
}
#endif

#ifdef _WIN32
// A named pipe whose server never writes: reading it would wait for ever.
TEST_F(FileLimitsTest, APipeIsRefusedAtOnce) {
  const std::string pipe = "\\\\.\\pipe\\vek_fw_test_" + std::to_string(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  auto done = std::async(std::launch::async, [&] {
    const FirmwareFileError e = HeaderError(pipe);
    EXPECT_EQ(std::string(e.what()), pipe + ": cannot open for reading: is a FIFO (named pipe), not a regular file");
  });
  if (done.wait_for(kHangBound) != std::future_status::ready) ADD_FAILURE() << "reading the pipe waited for its writer";
  // Gone, the server ends a waiting read.
  ::CloseHandle(server);
  done.get();
}
#endif

// Larger than any image by one byte; made sparse, so it costs no disk space.
TEST_F(FileLimitsTest, AFileLargerThanAnyImageIsRefusedBeforeItIsRead) {
  const std::string path = Write("huge.fw", Header());
  std::filesystem::resize_file(path, kMaxFirmwareFileBytes + 1);
  const FirmwareFileError e = HeaderError(path);
  EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::InputOutput);
  EXPECT_EQ(std::string(e.what()), path + ": " + std::to_string(kMaxFirmwareFileBytes + 1) +
                                       " bytes, more than any firmware file holds (" +
                                       std::to_string(kMaxFirmwareFileBytes) + " at most)");
  EXPECT_FALSE(LoadFirmwareFile(path));
  EXPECT_EQ(SelectedImage.load(), -1);

  // At the limit itself the file is read, and fails on what it holds: a header, then zeros
  // without a line end.
  std::filesystem::resize_file(path, kMaxFirmwareFileBytes);
  try {
    LoadFirmwareFile(path);
    ADD_FAILURE() << "the zeros were loaded as a line";
  } catch (const FirmwareFileError& e2) {
    EXPECT_EQ(e2.Kind(), FirmwareFileErrorKind::Conversion);
    EXPECT_TRUE(std::string(e2.what()).starts_with(path + ", line 9: line longer than ")) << e2.what();
  }
}

TEST_F(FileLimitsTest, AnOverlongLineIsAnErrorNamingFileAndLine) {
  const std::string longRecord = ":" + std::string(kMaxFirmwareLineLength, 'A');
  // In the header: the file cannot be used, and reading its header says why.
  const std::string inHeader = Write("header.fw", longRecord + "\r\n" + Header());
  const FirmwareFileError e = HeaderError(inHeader);
  EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::Conversion);
  EXPECT_TRUE(std::string(e.what()).starts_with(inHeader + ", line 1: line longer than ")) << e.what();
  EXPECT_FALSE(LoadFirmwareFile(inHeader));

  // Among the records, after a good header: the load raises it to its caller.
  const std::string inRecords = Write("records.fw", Header() + ":00000001FF\r\n" + longRecord + "\r\n");
  try {
    LoadFirmwareFile(inRecords);
    ADD_FAILURE() << "loaded";
  } catch (const FirmwareFileError& e2) {
    EXPECT_EQ(e2.Kind(), FirmwareFileErrorKind::Conversion);
    EXPECT_TRUE(std::string(e2.what()).starts_with(inRecords + ", line 10: line longer than ")) << e2.what();
  }
  EXPECT_TRUE(LoadedFileLines.empty());
}

// The limits must leave room for the largest image the family can need: one 64-byte record
// for every block of the largest flash of any platform.
TEST_F(FileLimitsTest, AnImageFillingTheLargestFlashLoads) {
  int32_t flashEnd = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto platform = static_cast<uint16_t>(code);
    if (ValidPlatform(platform) != platform) continue;
    TMemoryLayout layout{};
    GetMemoryLayout(platform, layout);
    for (const TMemoryRegion& region : layout)
      if (region.Used && region.EndAddr > flashEnd) flashEnd = region.EndAddr;
  }
  const int32_t blocks = (flashEnd + 1) / 64;
  ASSERT_GT(blocks, 1000);

  std::string text = Header();
  HexCodec codec;
  for (int32_t block = 0; block < blocks; ++block) {
    codec.HexRecord[0] = 64;
    codec.HexRecord[1] = static_cast<uint8_t>(block >> 8);
    codec.HexRecord[2] = static_cast<uint8_t>(block);
    codec.HexRecord[3] = 0;
    for (std::size_t i = 0; i < 64; ++i) codec.HexRecord[4 + i] = static_cast<uint8_t>(block + static_cast<int32_t>(i));
    ASSERT_TRUE(codec.FormatHexRecord());
    text += codec.HexLine + "\r\n";
  }
  text += ":00000001FF\r\n";
  ASSERT_TRUE(LoadFirmwareFile(Write("largest.fw", text)));
  EXPECT_EQ(FWGetLastLineIndex(0), blocks);
}

}  // namespace
}  // namespace vek
