/*
 * Checks how FirmwareTextReader cuts a stream into lines, counts them and reports trouble. Small
 * texts run through ReadAll show the splitting rules, while two stream buffers made for the
 * purpose supply what a string cannot: FailingBuffer breaks off in the middle of a line, and
 * PatternBuffer yields far more data than the reader accepts. Reaching the end is a false return,
 * whereas read failures and exceeded limits are FirmwareFileErrors that carry a kind and the file
 * name. The last test covers QuoteFileText, which makes file text printable for such messages.
 */
#include "firmware/firmware_text_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/firmware_file_error.h"

namespace vek {
namespace {

// The first false return means the end of the text, and the empty line that comes with it is not
// stored. Thus "" gives no lines at all, while "\r\n" gives one empty line.
std::vector<std::string> ReadAll(const std::string& text) {
  std::istringstream in(text);
  FirmwareTextReader reader(in, "fw.txt");
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

struct LineCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;

  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }
};

class TextReaderLinesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextReaderLinesTest, SplitsIntoTheseLines) {
  EXPECT_EQ(ReadAll(GetParam().Text), GetParam().Lines);
}

// CR LF counts as one line end, but LF CR as two, so "a\n\rb" has an empty line in the middle.
// Text holding a NUL is built with an explicit length, as it would otherwise stop at the NUL.
// Literals are split after "\xBF" where a "b" follows, because a hex escape would take in that
// letter as a further digit.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, TextReaderLinesTest,
    ::testing::Values(
        LineCase{"CrLf", "a=1\r\n:00\r\n", {"a=1", ":00"}},
        LineCase{"LfOnly", "a=1\n:00\n", {"a=1", ":00"}},
        LineCase{"LoneCr", "a=1\r:00\r", {"a=1", ":00"}},
        LineCase{"Mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        LineCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}},
        LineCase{"EmptyText", "", {}},
        LineCase{"OneLineEnd", "\r\n", {""}},
        LineCase{"EmptyLinesKept", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        LineCase{"CrCrLfIsTwoLines", "a\r\r\nb", {"a", "", "b"}},
        LineCase{"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
        LineCase{"BytesKeptAsTheyAre", std::string("x\0y\xFF\t \n", 7), {std::string("x\0y\xFF\t ", 6)}},
        LineCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF" "bootloader=3\r\nx", {"bootloader=3", "x"}},
        LineCase{"ByteOrderMarkThenLineEnd", "\xEF\xBB\xBF\r\nx", {"", "x"}},
        LineCase{"ByteOrderMarkAloneIsAnEmptyFile", "\xEF\xBB\xBF", {}},
        LineCase{"PartialMarkIsText", "\xEF\xBBx\n", {"\xEF\xBBx"}},
        LineCase{"MarkOnlyAtFileStart", "a\n\xEF\xBB\xBF" "b\n", {"a", "\xEF\xBB\xBF" "b"}},
        LineCase{"DoubleMarkSkipsOne", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", {"\xEF\xBB\xBF" "a"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// The line number goes on rising past the end, to 2, 3 and 4 here, so an error about a missing
// line can name the place where it was due. The text "stale" shows that ReadLine empties its
// argument instead of leaving the previous line in it.
TEST(TextReaderTest, PastTheEndGivesEmptyLinesWithoutErrorAndKeepsCounting) {
  std::istringstream in("only\r\n");
  FirmwareTextReader reader(in, "fw.txt");
  EXPECT_EQ(reader.LineNumber(), 0);
  std::string line = "stale";
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "only");
  EXPECT_EQ(reader.LineNumber(), 1);
  for (int n = 2; n <= 4; ++n) {
    line = "stale";
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(reader.LineNumber(), n);
  }
}

// Hands out its text, then fails the way a file system error does: the stream buffer
// throws, the stream catches it and sets badbit.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    // The get area points into text_ itself, so text_ must stay unchanged while the stream reads
    // from this buffer.
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // Called once the characters in the get area are used up, so the failure comes right after the
  // last character of the text.
  int_type underflow() override { throw std::runtime_error("device gone"); }

 private:
  std::string text_;
};

// The six characters "line t" arrive before the failure. They must not be returned as a short last
// line, as that would make a broken read look like the end of the file.
TEST(TextReaderTest, AFailingStreamIsAnInputOutputErrorNamingFileAndLine) {
  FailingBuffer buffer("line one\r\nline t");
  std::istream in(&buffer);
  FirmwareTextReader reader(in, "broken.fw");
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "line one");
  try {
    reader.ReadLine(line);
    FAIL() << "no error raised";
  } catch (const FirmwareFileError& e) {
    EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::InputOutput);
    EXPECT_STREQ(e.what(), "broken.fw, line 2: input/output error while reading");
  }
}

// A stream built on a null buffer starts with badbit set. It must raise an error, as a plain false
// would pass it off as an empty file.
TEST(TextReaderTest, AStreamWithoutBufferIsAnInputOutputError) {
  std::istream in(nullptr);
  FirmwareTextReader reader(in, "none.fw");
  std::string line;
  try {
    reader.ReadLine(line);
    FAIL() << "no error raised";
  } catch (const FirmwareFileError& e) {
    EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::InputOutput);
  }
}

// A caller may hand in a stream that throws on every state change; reaching the end is
// still no error, and a failure still comes out as our own error type.
TEST(TextReaderTest, StreamExceptionsDoNotChangeTheOutcome) {
  std::istringstream in("a\nb");
  // The stream now throws by itself when it sets one of these bits, and it meets the end while
  // looking for a line end after "b".
  in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
  FirmwareTextReader reader(in, "fw.txt");
  std::string line;
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(reader.ReadLine(line));

  FailingBuffer buffer("x");
  std::istream failing(&buffer);
  // With badbit in the mask the stream lets the buffer's own runtime_error through, so the reader
  // has to turn that into a FirmwareFileError.
  failing.exceptions(std::ios::badbit);
  FirmwareTextReader failingReader(failing, "fw.txt");
  EXPECT_THROW(failingReader.ReadLine(line), FirmwareFileError);
}

// Hands out a pattern over and over, made up as it is asked for, up to a total far beyond
// the reader's limits, and counts what was taken: a stand-in for a file that grows while it
// is read, or for a device that never ends.
class PatternBuffer : public std::streambuf {
 public:
  // The pattern must not be empty, or the filling loop in underflow would not end.
  PatternBuffer(std::string pattern, std::uintmax_t total) : pattern_(std::move(pattern)), left_(total) {}
  // Characters still waiting in the get area were produced but not read, so they are subtracted;
  // otherwise the count would be too high by up to a whole chunk.
  std::uintmax_t Taken() const { return taken_ - static_cast<std::uintmax_t>(egptr() - gptr()); }

 protected:
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    chunk_.clear();
    while (chunk_.size() < 4096) chunk_ += pattern_;
    // Chunks consist of whole patterns, so the pattern runs on without a break from one to the
    // next; just the last one may be cut to keep to the total.
    if (chunk_.size() > left_) chunk_.resize(static_cast<std::size_t>(left_));
    left_ -= chunk_.size();
    taken_ += chunk_.size();
    // Set anew after each refill, since building the chunk may have moved its storage.
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string pattern_;
  std::string chunk_;
  std::uintmax_t left_;
  std::uintmax_t taken_ = 0;
};

struct LimitCase {
  const char* Name;
  std::string Pattern;
  FirmwareFileErrorKind Kind;
  std::string Message;  // what the error says after "endless.fw, line N: "
  // Counted from 1, the line at which the reader has to give up.
  int64_t Line;

  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }
};

class TextReaderLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Whatever the stream holds, the reader stops at its limits with an error that names the
// line, having taken little more than the limit from the stream.
TEST_P(TextReaderLimitTest, StopsWithAnErrorNamingTheLine) {
  const LimitCase& c = GetParam();
  // Four times the limit, so a reader without limits would come to the end of the stream and run
  // into FAIL below.
  PatternBuffer buffer(c.Pattern, 4 * kMaxFirmwareFileBytes);
  std::istream in(&buffer);
  FirmwareTextReader reader(in, "endless.fw");
  std::string line;
  try {
    while (reader.ReadLine(line)) {
    }
    FAIL() << "the whole stream was read as lines";
  } catch (const FirmwareFileError& e) {
    EXPECT_EQ(e.Kind(), c.Kind);
    const std::string prefix = "endless.fw, line " + std::to_string(c.Line) + ": ";
    EXPECT_TRUE(std::string(e.what()).starts_with(prefix + c.Message)) << e.what();
  }
  // The line that raised the error is counted although it was not returned, so the counter and the
  // message agree.
  EXPECT_EQ(reader.LineNumber(), c.Line);
  // One byte more than the limit is allowed, as the reader must see that byte to know that the
  // file goes on.
  EXPECT_LE(buffer.Taken(), kMaxFirmwareFileBytes + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TextReaderLimitTest,
    ::testing::Values(
        LimitCase{"NoLineEndAtAll", std::string(1, '\0'), FirmwareFileErrorKind::Conversion,
                  "line longer than " + std::to_string(kMaxFirmwareLineLength) + " characters", 1},
        // A line of exactly the limit passes; the first one character longer does not.
        LimitCase{"LinesGrowingByOne",
                  [] {
                    std::string text;
                    // The first line has 0 characters, so line n + 1 has n. The line of exactly
                    // the limit is therefore number limit + 1, and the first one too long is
                    // number limit + 2.
                    for (std::size_t n = 0; n <= kMaxFirmwareLineLength + 5; ++n) text += std::string(n, 'x') + "\r\n";
                    return text;
                  }(),
                  FirmwareFileErrorKind::Conversion, "line longer than", kMaxFirmwareLineLength + 2},
        LimitCase{"EndlessShortLines", "a\n", FirmwareFileErrorKind::InputOutput,
                  "the file goes on beyond " + std::to_string(kMaxFirmwareFileBytes) + " bytes",
                  static_cast<int64_t>(kMaxFirmwareFileBytes / 2 + 1)},
        LimitCase{"EndlessEmptyLines", "\r\n", FirmwareFileErrorKind::InputOutput, "the file goes on beyond",
                  static_cast<int64_t>(kMaxFirmwareFileBytes / 2 + 1)}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(TextReaderTest, AStreamOfExactlyTheLargestSizeIsReadToItsEnd) {
  // The stream is made of two-byte lines; with an odd size it would end in a lone "b", which
  // counts as one more line than half the size.
  static_assert(kMaxFirmwareFileBytes % 2 == 0);
  PatternBuffer buffer("b\n", kMaxFirmwareFileBytes);
  std::istream in(&buffer);
  FirmwareTextReader reader(in, "largest.fw");
  std::string line;
  int64_t lines = 0;
  while (reader.ReadLine(line)) ++lines;
  EXPECT_EQ(lines, static_cast<int64_t>(kMaxFirmwareFileBytes / 2));
}

TEST(QuoteFileTextTest, MakesAnyLineFitForAMessage) {
  EXPECT_EQ(QuoteFileText("26x33"), "\"26x33\"");
  EXPECT_EQ(QuoteFileText(""), "\"\"");
  // NUL, CR and 0xFF become \x and two capital hex digits, while a quote or a backslash gets a
  // backslash in front. The length 6 keeps the NUL from ending the text.
  EXPECT_EQ(QuoteFileText(std::string("a\0\"\\\r\xFF", 6)), "\"a\\x00\\\"\\\\\\x0D\\xFF\"");
  const std::string quoted = QuoteFileText(std::string(100000, 'x'));
  // A line of 100000 characters is cut short, with the dots placed after the closing quote so that
  // they cannot be taken for text from the file.
  EXPECT_LT(quoted.size(), 100u);
  EXPECT_TRUE(quoted.ends_with("\"..."));
}

}  // namespace
}  // namespace vek
