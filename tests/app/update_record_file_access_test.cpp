// What a trim keeps and what reading an oversized record returns, on a file in memory: cuts that
// fall on a line's first byte, inside a line, across the pieces a trim moves, and past the read
// limit, which real files would need megabytes on the disk for.
#include "app/update_record_file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_record_file.h"

namespace vek {
namespace {

class MemoryFile : public RecordFileAccess {
 public:
  explicit MemoryFile(std::string text) : bytes(std::move(text)) {}

  bool ReadAt(char* into, std::size_t size, std::uint64_t offset, std::size_t& got) override {
    if (failing == Call::kRead) return false;
    got = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
    bytes.copy(into, got, offset);
    return true;
  }
  bool WriteAt(const char* from, std::size_t size, std::uint64_t offset) override {
    if (failing == Call::kWrite) return false;
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    bytes.replace(offset, size, from, size);
    return true;
  }
  bool Resize(std::uint64_t size) override {
    if (failing == Call::kResize) return false;
    bytes.resize(size);
    return true;
  }
  std::string Why(Call call) const override { return "call " + std::to_string(static_cast<int>(call)) + " failed"; }

  std::string bytes;
  std::optional<Call> failing;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

struct TrimCase {
  const char* what;
  std::string before;
  std::uintmax_t keep;
  std::string after;
};

TEST(KeepNewestLines, KeepsTheNewestWholeLinesThatFit) {
  const std::string abc = Lines({"a", "bb", "ccc"});  // 9 bytes
  const std::string longLine(200 * 1024, 'x');      // longer than a piece a trim moves
  const std::string piece(40 * 1024, 'y');
  const TrimCase cases[] = {
      {"a line that begins at the cut fits exactly", abc, 4, "ccc\n"},
      {"a cut inside a line drops it", abc, 6, "ccc\n"},
      {"two lines that fit", abc, 7, "bb\nccc\n"},
      {"the newest line alone does not fit", abc, 3, ""},
      {"a file that fits stays", abc, 9, abc},
      {"the cut's line ends two pieces later", Lines({longLine, "tail"}), 150 * 1024, "tail\n"},
      {"what stays takes several pieces to move", Lines({piece, piece + "1", piece + "2"}), 90 * 1024,
       Lines({piece + "1", piece + "2"})},
  };
  for (const auto& c : cases) {
    MemoryFile file(c.before);
    const auto problem = KeepNewestLines(file, c.before.size(), c.keep);
    EXPECT_FALSE(problem) << c.what << ": " << *problem;
    EXPECT_TRUE(file.bytes == c.after) << c.what << ": " << file.bytes.size() << " bytes left";
  }
}

TEST(KeepNewestLines, NamesTheCallThatFailed) {
  for (const auto call : {RecordFileAccess::Call::kRead, RecordFileAccess::Call::kWrite, RecordFileAccess::Call::kResize}) {
    MemoryFile file(Lines({"a", "bb", "ccc"}));
    file.failing = call;
    const auto problem = KeepNewestLines(file, file.bytes.size(), 4);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, file.Why(call));
  }
}

// Lines of the record's size from `size` bytes on, ending with a line end.
std::string Body(std::size_t size) {
  std::string body;
  while (body.size() + 32 < size) body += "{\"n\":" + std::to_string(body.size()) + "}\n";
  return body + std::string(size - body.size() - 1, ' ') + "\n";
}

TEST(ReadRecordEnd, AnOversizedRecordIsReadFromItsFirstWholeLineWithinTheLimit) {
  const std::string older = "older\n", edge = "the line at the limit\n";
  // The limit falls on the edge line's first byte (the line is whole) or on its second.
  for (const std::size_t past : {0, 1}) {
    const std::string body = Body(kRecordReadLimit + past - edge.size());
    MemoryFile file(older + edge + body);
    ASSERT_EQ(file.bytes.size() - kRecordReadLimit, older.size() + past);
    const std::string expected = past == 0 ? edge + body : body;

    std::string why;
    const auto text = ReadRecordEnd(file, file.bytes.size(), why);
    ASSERT_TRUE(text) << why;
    EXPECT_EQ(text->size(), expected.size()) << past;
    EXPECT_TRUE(*text == expected) << past << ": " << text->substr(0, 40);
  }
}

TEST(ReadRecordEnd, ARecordWithinTheLimitIsReadWhole) {
  for (const std::string& bytes : {std::string(), Lines({"a", "bb"}), std::string("no line end")}) {
    MemoryFile file(bytes);
    std::string why;
    const auto text = ReadRecordEnd(file, bytes.size(), why);
    ASSERT_TRUE(text) << why;
    EXPECT_EQ(*text, bytes);
  }
}

TEST(ReadRecordEnd, AFailedReadSaysWhy) {
  MemoryFile file(Lines({"a"}));
  file.failing = RecordFileAccess::Call::kRead;
  std::string why;
  EXPECT_FALSE(ReadRecordEnd(file, file.bytes.size(), why));
  EXPECT_EQ(why, file.Why(RecordFileAccess::Call::kRead));
}

}  // namespace
}  // namespace vek
