// What a trim keeps and what reading an oversized record returns, on a file in memory: cuts that
// fall on a line's first byte, inside a line, across the pieces a trim copies, and past the read
// limit, which real files would need megabytes on the disk for; which files are records, and
// what an append after a torn line writes.
#include "app/update_record_file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_record_file.h"
#include "app/update_record_reading.h"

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
  std::uintmax_t keep;  // with the new line's 4 bytes
  std::string text;     // what the append writes
  std::string after;
};

TEST(WriteTrimmedRecord, KeepsTheNewestWholeLinesThatFitBeforeTheNewOne) {
  const std::string abc = Lines({"a", "bb", "ccc"});  // 9 bytes
  const std::string longLine(200 * 1024, 'x');      // longer than a piece a trim copies
  const std::string piece(40 * 1024, 'y');
  const std::string add = "new\n";
  const TrimCase cases[] = {
      {"a line that begins at the cut fits exactly", abc, 4 + 4, add, "ccc\n" + add},
      {"a cut inside a line drops it", abc, 6 + 4, add, "ccc\n" + add},
      {"two lines that fit", abc, 7 + 4, add, "bb\nccc\n" + add},
      {"the newest line alone does not fit", abc, 3 + 4, add, add},
      {"no room even for the new line", abc, 2, add, add},
      {"a file that fits stays", abc, 9 + 4, add, abc + add},
      {"the cut's line ends two pieces later", Lines({longLine, "tail"}), 150 * 1024, add, "tail\n" + add},
      {"what stays takes several pieces to copy", Lines({piece, piece + "1", piece + "2"}), 90 * 1024, add,
       Lines({piece + "1", piece + "2"}) + add},
      {"a torn last line kept gets its line end", "a\nbb\ncc", 100, "\n" + add, "a\nbb\ncc\n" + add},
      {"a torn last line dropped needs none", "a\nbb\ncc", 4, "\n" + add, add},
  };
  for (const auto& c : cases) {
    MemoryFile record(c.before), into("");
    const auto problem = WriteTrimmedRecord(record, c.before.size(), c.keep, c.text, into);
    EXPECT_FALSE(problem) << c.what << ": " << *problem;
    EXPECT_TRUE(into.bytes == c.after) << c.what << ": " << into.bytes.size() << " bytes: " << into.bytes.substr(0, 40);
    // The record itself is only read: a crash while the new file is written leaves it whole.
    EXPECT_TRUE(record.bytes == c.before) << c.what;
  }
}

TEST(WriteTrimmedRecord, NamesTheCallThatFailed) {
  using Call = RecordFileAccess::Call;
  for (const bool recordFails : {true, false}) {
    MemoryFile record(Lines({"a", "bb", "ccc"})), into("");
    (recordFails ? record : into).failing = recordFails ? Call::kRead : Call::kWrite;
    const auto problem = WriteTrimmedRecord(record, record.bytes.size(), 8, "new\n", into);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, recordFails ? record.Why(Call::kRead) : into.Why(Call::kWrite));
  }
}

TEST(NotAnUpdateRecord, OnlyAFileThatBeginsWithAnEntryIsARecord) {
  const std::string entry = R"({"format":1,"start":"2026-12-17T08:00:00.000Z"})";
  const struct {
    std::string bytes;
    bool record;
  } cases[] = {
      {"", true},
      {entry + "\n", true},
      {entry + "\nnot ours\n", true},  // a torn or foreign line later on is skipped by readers
      {"2026-12-17 08:00:00 line 3: unit 4711 passed\n" + entry + "\n", false},
      {R"({"format":2,"start":"2026-12-17T08:00:00.000Z"})" "\n", false},
      {"[1,2]\n", false},
      {entry, false},  // whole, yet without a line end: not ours
      {entry.substr(0, 20), true},  // the first entry cut off by a crash
      {entry.substr(0, 12) + " x", false},  // JSON refuses it before its end
      {entry.substr(0, 20) + "\nnot ours\n", false},
      {std::string(kMaxRecordLine + 10, ' ') + "\n", false},
      {"\n" + entry + "\n", false},
  };
  for (const auto& c : cases) {
    MemoryFile file(c.bytes);
    const auto problem = NotAnUpdateRecord(file, c.bytes.size());
    EXPECT_EQ(!problem, c.record) << c.bytes.substr(0, 60);
    if (problem) {
      EXPECT_EQ(*problem, "it is not an update record (its first line is not an entry)");
    }
  }
}

TEST(AppendedText, ATornLastLineGetsItsLineEndFirst) {
  const struct {
    std::string before, text;
  } cases[] = {
      {"", "L\n"},
      {"a\n", "L\n"},
      {"a\nb", "\nL\n"},
  };
  for (const auto& c : cases) {
    MemoryFile file(c.before);
    std::string text;
    ASSERT_FALSE(AppendedText(file, c.before.size(), "L", text));
    EXPECT_EQ(text, c.text) << c.before;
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
