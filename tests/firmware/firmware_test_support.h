#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/file_header.h"

namespace vek {

// Readable failure messages for header comparisons.
inline void PrintTo(const TBl3FileHeader& h, std::ostream* os) {
  *os << "{class " << h.vek_class << ", ver " << h.vek_verH << "." << h.vek_verL
      << ", platform " << h.vek_platform << ", print " << h.vek_print << ", date \"" << h.vek_date
      << "\", bl " << h.vek_bl << "." << h.vek_bl_ver << "}";
}

}  // namespace vek

namespace vek::test {

// A fresh directory under the system's temp directory, removed with everything in it.
// Unique per process and instance, since ctest runs test processes side by side.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vek_fw_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// The eight header lines of the embedded image, as a writer produces them.
inline const std::vector<std::string>& EmbeddedHeaderLines() {
  static const std::vector<std::string> lines{
      "bootloader=3", "bootloader version=0", "class=26133", "versionH=3",
      "versionL=26",  "platform=15",          "print=19",    "date=25.10.2017 17:08:24",
  };
  return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

struct CommandResult {
  int ExitCode = -1;
  std::string Output;  // stdout and stderr together
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.Output += buffer;
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Tests that write the catalogue's globals start from the program's start state and put
// back whatever was there, so no test sees another's leftovers.
class CatalogueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSelected_ = SelectedImage.load();
    savedHeader_ = LoadedFileHeader;
    savedLines_ = LoadedFileLines;
    SelectedImage = -1;
    LoadedFileHeader = TBl3FileHeader{};
    LoadedFileLines.clear();
  }
  void TearDown() override {
    SelectedImage = savedSelected_;
    LoadedFileHeader = savedHeader_;
    LoadedFileLines = savedLines_;
  }

 private:
  int32_t savedSelected_ = -1;
  TBl3FileHeader savedHeader_;
  std::vector<std::string> savedLines_;
};

// The catalogue saved and restored, and firmware files written into a folder of the test's own.
class FirmwareFileFixture : public CatalogueFixture {
 protected:
  // Writes a file of header lines and records and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  static std::string Header() { return JoinLines(EmbeddedHeaderLines(), "\r\n"); }

  TempDir dir_;
};

}  // namespace vek::test
