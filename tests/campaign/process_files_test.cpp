// The folder and file helpers every started program's output goes through.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "process/files.h"

namespace vek::process {
namespace {

// Checks the two helpers on real folders below the system's temporary directory: MakeTempDir has
// to give a new, private folder on each call, and ReadFile has to return a file byte for byte.
// Each test makes its own base folder and removes it at the end.
TEST(ProcessFiles, EachRunGetsAFolderOfItsOwn) {
  const std::string base = MakeTempDir(std::filesystem::temp_directory_path().string(), "vek-files-test-");
  const std::string a = MakeTempDir(base, "run-");
  const std::string b = MakeTempDir(base, "run-");
  EXPECT_NE(a, b);
  for (const auto& dir : {a, b}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(std::filesystem::path(dir).parent_path(), std::filesystem::path(base));
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(std::filesystem::path(dir).filename().string().rfind("run-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "another user's program could read or plant its output";
  }
  // A missing parent is an error; it is not created on the way.
  EXPECT_THROW(MakeTempDir(base + "/missing", "run-"), std::runtime_error);
  std::filesystem::remove_all(base);
}

TEST(ProcessFiles, ReadsTheWholeTextOrNothing) {
  const std::string dir = MakeTempDir(std::filesystem::temp_directory_path().string(), "vek-files-test-");
  // Several lines, a NUL from a program that wrote garbage, no newline at the end.
  const char raw[] = "vek720-sim: serving on /tmp/x\nsecond\n\0third";
  // The length is given because a string built from the pointer alone would end at the NUL and
  // lose "third"; the - 1 leaves out the literal's own terminator.
  const std::string text(raw, sizeof raw - 1);
  std::ofstream(dir + "/out.txt", std::ios::binary) << text;
  EXPECT_EQ(ReadFile(dir + "/out.txt"), text);
  // A file that does not exist reads as empty text, not as an error.
  EXPECT_EQ(ReadFile(dir + "/not-written-yet.txt"), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vek::process
