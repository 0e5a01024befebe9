// The firmware file's bytes as the parent of a several-port run hands them to its children:
// what the child is told, and the copy itself, which nobody can change once it is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "cli/firmware_bytes_handoff.h"

namespace vek::cli {
namespace {

TEST(FirmwareBytesHandoffTest, TheChildTakesOnlyADescriptorAndASize) {
  const struct {
    const char* text;
    std::optional<std::pair<std::intptr_t, std::size_t>> parsed;
  } cases[] = {
      {"5:1234", {{5, 1234}}},
      {"0:0", {{0, 0}}},
      {"", std::nullopt},
      {"5", std::nullopt},
      {"5:", std::nullopt},
      {":5", std::nullopt},
      {"-1:5", std::nullopt},
      {"5:-1", std::nullopt},
      {"+5:1", std::nullopt},
      {" 5:1", std::nullopt},
      {"5:12x", std::nullopt},
      {"5:1:2", std::nullopt},
      {"5:99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseInheritedBytes(c.text);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->handle, c.parsed->first);
    EXPECT_EQ(parsed->size, c.parsed->second);
    EXPECT_EQ(FormatInheritedBytes(*parsed), c.text);
  }
}

TEST(FirmwareBytesHandoffTest, TheCopyHoldsTheBytesAndCannotBeChanged) {
  const std::string bytes("bootloader=3\r\n\0:00000001FF\r\n", 29);
  std::string why;
  const auto copy = BytesForChildren::Make(bytes, why);
  ASSERT_NE(copy, nullptr) << why;
  const int fd = static_cast<int>(copy->Inherited().handle);
  EXPECT_GT(fd, 2) << "off the standard descriptors";
  EXPECT_EQ(copy->Inherited().size, bytes.size());

  // Not by writing, not by growing or shrinking: a child that tried would change what the
  // others flash.
  errno = 0;
  EXPECT_EQ(pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(ftruncate(fd, 1), 0);
  EXPECT_NE(ftruncate(fd, 4096), 0);

  // Taken as a child takes it, through a descriptor of its own (Take closes it).
  const auto taken = TakeInheritedBytes({dup(fd), bytes.size()}, why);
  ASSERT_TRUE(taken.has_value()) << why;
  EXPECT_EQ(*taken, bytes);
  const auto again = TakeInheritedBytes({dup(fd), bytes.size()}, why);
  ASSERT_TRUE(again.has_value()) << why << ": each child reads the copy from its start";
  EXPECT_EQ(*again, bytes);
}

TEST(FirmwareBytesHandoffTest, ADescriptorWithoutTheBytesIsRefused) {
  const std::string bytes = "bootloader=3\r\n";
  std::string why;
  const auto copy = BytesForChildren::Make(bytes, why);
  ASSERT_NE(copy, nullptr) << why;
  const int fd = static_cast<int>(copy->Inherited().handle);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[1]);
  const struct {
    const char* what;
    InheritedBytes inherited;
    const char* why;
  } cases[] = {
      {"more bytes than the copy holds", {dup(fd), bytes.size() + 1}, "does not hold 15 bytes"},
      {"fewer", {dup(fd), bytes.size() - 1}, "does not hold 13 bytes"},
      {"a pipe", {pipeFds[0], 0}, "does not hold 0 bytes"},
      {"no open descriptor", {1 << 20, 1}, "descriptor 1048576: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    why.clear();
    EXPECT_EQ(TakeInheritedBytes(c.inherited, why), std::nullopt);
    EXPECT_THAT(why, ::testing::HasSubstr(c.why));
  }
}

}  // namespace
}  // namespace vek::cli
