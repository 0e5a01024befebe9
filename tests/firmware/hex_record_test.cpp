/*
 * Checks the conversion between a record's bytes in HexRecord and its text in HexLine, along with
 * the digit and checksum helpers. With L as the value of byte 0, FormatHexRecord turns bytes 0 to
 * 3+L into a line, and ParseHexRecord goes back and also stores the checksum at byte 4+L. Both
 * work on members of the same HexCodec, so a test fills one member, calls the method and inspects
 * the other. Tables pin exact lines and rejections; loops then cover lengths, random records and
 * two codecs on two threads.
 */
#include "firmware/hex_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vek {
namespace {

// Filled in before a call so that a byte nobody wrote can be told from a result.
constexpr uint8_t kUntouched = 0xEE;

TEST(HexDigitTest, AcceptsExactlyUpperCaseDigitsAndLeavesTheValueAloneOtherwise) {
  const std::string digits = "0123456789ABCDEF";
  for (int i = 0; i < 256; ++i) {
    // Where char is signed, values from 128 up turn negative here, so the lookup is also tried
    // with negative characters.
    const char c = static_cast<char>(i);
    uint8_t value = kUntouched;
    const auto pos = digits.find(c);
    const bool isDigit = pos != std::string::npos;
    ASSERT_EQ(HexDigitValue(c, value), isDigit) << "character " << i;
    // A digit's position in the string is its value: 'A' is found at 10.
    ASSERT_EQ(value, isDigit ? pos : kUntouched) << "character " << i;
  }
}

TEST(HexDigitTest, NibbleCharUsesTheLowFourBitsInUpperCase) {
  const std::string digits = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(HexNibbleChar(static_cast<uint8_t>(b)), digits[b & 0x0F]) << b;
  }
}

struct FormatCase {
  const char* Name;
  std::vector<uint8_t> Bytes;  // bytes 0..3+L
  const char* Line;

  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }
};

class FormatHexRecordTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatHexRecordTest, WritesTheLineWithItsChecksumAndLeavesByte4PlusLAlone) {
  const FormatCase& c = GetParam();
  HexCodec codec;
  // Old text shows that formatting replaces the line and does not append to it.
  codec.HexLine = "left over from before";
  codec.HexRecord.fill(kUntouched);
  std::copy(c.Bytes.begin(), c.Bytes.end(), codec.HexRecord.begin());
  ASSERT_TRUE(codec.FormatHexRecord());
  EXPECT_EQ(codec.HexLine, c.Line);
  // Bytes.size() is 4+L, where parsing would put the checksum; formatting writes it into the text
  // only.
  EXPECT_EQ(codec.HexRecord[c.Bytes.size()], kUntouched);
}

// The last pair of each line brings the byte sum to a multiple of 256: 01+00+00+05+20 is 26 hex,
// and 100 minus 26 is DA. The names become test name suffixes, so they must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Records, FormatHexRecordTest,
    ::testing::Values(
        FormatCase{"EndOfFile", {0x00, 0x00, 0x00, 0x01}, ":00000001FF"},
        FormatCase{"InfoRequest", {0x01, 0x00, 0x00, 0x05, 0x20}, ":0100000520DA"},
        // The flash read request carries a real address; it passes through as is.
        FormatCase{"FlashRead", {0x01, 0x18, 0x00, 0x05, 0x30}, ":0118000530B2"},
        // A sum that wraps to exactly 0 needs the checksum 00, not 100.
        FormatCase{"ChecksumZero", {0x02, 0x80, 0x00, 0x00, 0x7E, 0x00}, ":028000007E0000"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(FormatHexRecordLimitsTest, SixtyFourDataBytesIsTheLongestRecord) {
  HexCodec codec;
  // Byte 3 is not set in this test, so the 00 expected in the prefix comes from a new codec.
  codec.HexRecord[0] = 64;
  codec.HexRecord[1] = 0x03;
  codec.HexRecord[2] = 0xDF;
  for (int i = 0; i < 64; ++i) codec.HexRecord[4 + i] = static_cast<uint8_t>(0xF0 + i);
  ASSERT_TRUE(codec.FormatHexRecord());
  // One colon plus two characters for each of 4 + 64 + 1 bytes: 1 + 138 = 139.
  ASSERT_EQ(codec.HexLine.size(), 139u);
  EXPECT_EQ(codec.HexLine.substr(0, 11), ":4003DF00F0");

  for (const uint8_t length : {65, 128, 255}) {
    codec.HexLine = ":00000001FF";
    codec.HexRecord[0] = length;
    EXPECT_FALSE(codec.FormatHexRecord()) << int{length};
    // A refused length leaves just the colon, so the earlier valid record cannot be taken for the
    // result.
    EXPECT_EQ(codec.HexLine, ":") << int{length};
  }
}

TEST(FormatHexRecordLimitsTest, FormattingDoesNotReallocateTheLine) {
  HexCodec codec;
  const char* const buffer = codec.HexLine.data();
  ASSERT_GE(codec.HexLine.capacity(), kHexMaxLineLength);
  for (int i = 0; i < 1000; ++i) {
    codec.HexRecord[0] = static_cast<uint8_t>(i % 66);  // 64 and 65 included
    // The result is ignored because length 65 is refused; that path must keep the buffer too.
    codec.FormatHexRecord();
    ASSERT_EQ(codec.HexLine.data(), buffer) << i;
  }
}

TEST(ParseHexRecordTest, ValidLinesGiveTheirFields) {
  HexCodec codec;
  codec.HexLine = ":00000001FF";
  ASSERT_TRUE(codec.ParseHexRecord());
  EXPECT_EQ(codec.HexRecord[0], 0);
  EXPECT_EQ(codec.HexRecord[1], 0);
  EXPECT_EQ(codec.HexRecord[2], 0);
  EXPECT_EQ(codec.HexRecord[3], 1);
  // With L = 0 the checksum lands directly after byte 3.
  EXPECT_EQ(codec.HexRecord[4], 0xFF);

  codec.HexLine = ":0118000530B2";
  ASSERT_TRUE(codec.ParseHexRecord());
  EXPECT_EQ(codec.HexRecord[0], 1);
  EXPECT_EQ(codec.HexRecord[1], 0x18);  // address high byte first, not converted
  EXPECT_EQ(codec.HexRecord[2], 0x00);
  EXPECT_EQ(codec.HexRecord[3], 0x05);
  EXPECT_EQ(codec.HexRecord[4], 0x30);
  EXPECT_EQ(codec.HexRecord[5], 0xB2);
}

struct RejectCase {
  const char* Name;
  // A std::string, because one case holds a zero character that would cut a C string short.
  std::string Line;
  // What byte 0 holds afterwards: the length once its pair has been read, else untouched.
  std::optional<uint8_t> LengthByte;

  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.Name; }
};

class ParseHexRecordRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ParseHexRecordRejectTest, RejectsTheLine) {
  const RejectCase& c = GetParam();
  HexCodec codec;
  codec.HexRecord.fill(kUntouched);
  codec.HexLine = c.Line;
  EXPECT_FALSE(codec.ParseHexRecord());
  // Byte 0 shows how far parsing got before it gave up.
  EXPECT_EQ(codec.HexRecord[0], c.LengthByte.value_or(kUntouched));
}

// Length and checksum both fit, 41 + BF being 100 hex and 2*65+11 = 141 characters, so only the
// limit of 64 can reject this line.
std::string With65DataBytes() { return ":41000000" + std::string(130, '0') + "BF"; }

// Byte 0 stays untouched when the line is under 11 characters, lacks the leading colon or has a
// bad length pair; later failures leave the length there. LengthMismatch announces 1 data byte,
// which needs 13 characters, but has 11.
INSTANTIATE_TEST_SUITE_P(
    Framing, ParseHexRecordRejectTest,
    ::testing::Values(
        RejectCase{"Empty", "", std::nullopt},
        RejectCase{"TenCharacters", ":00000001F", std::nullopt},
        RejectCase{"NoColon", "000000001FF", std::nullopt},
        RejectCase{"LeadingBlank", " :00000001FF", std::nullopt},
        RejectCase{"LengthNotHex", ":0G000001FF", std::nullopt},
        RejectCase{"LengthLowerCase", ":0a00000000F6" + std::string(20, '0'), std::nullopt},
        RejectCase{"LowerCaseDigit", ":00000001Ff", 0},
        RejectCase{"TrailingCarriageReturn", ":00000001FF\r", 0},
        RejectCase{"TrailingLineFeed", ":0100000520DA\n", 1},
        RejectCase{"LengthMismatch", ":01000001FF", 1},
        RejectCase{"Length65", With65DataBytes(), 65},
        RejectCase{"Length65ShortLine", ":41000000000000", 65},
        RejectCase{"LengthFF", ":FF00000001FF", 0xFF},
        RejectCase{"ChecksumOneTooHigh", ":0100000520DB", 1},
        RejectCase{"ChecksumOneTooLow", ":00000001FE", 0},
        RejectCase{"NulInData", std::string(":0100000520DA").replace(9, 1, 1, '\0'), 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(ParseHexRecordTest, AnInvalidDigitKeepsTheBytesDecodedBeforeIt) {
  HexCodec codec;
  codec.HexRecord.fill(kUntouched);
  // The 15 characters match length 2 (2*2+11), so the line gets past the size check and fails at
  // the digit.
  codec.HexLine = ":02ABCD05G00000";  // length 2, data byte 1 broken
  ASSERT_FALSE(codec.ParseHexRecord());
  EXPECT_EQ(codec.HexRecord[0], 0x02);
  EXPECT_EQ(codec.HexRecord[1], 0xAB);
  EXPECT_EQ(codec.HexRecord[2], 0xCD);
  EXPECT_EQ(codec.HexRecord[3], 0x05);
  EXPECT_EQ(codec.HexRecord[4], kUntouched);  // the broken pair writes nothing
  EXPECT_EQ(codec.HexRecord[5], kUntouched);
}

// Random records of every length: format, parse back, and check the checksum helper on
// the line, which is how the record exchange judges answers.
TEST(HexRecordRoundTripTest, FormatThenParseGivesTheSameBytesAndTheChecksum) {
  std::mt19937 random(20171025);
  HexCodec codec;
  for (int round = 0; round < 2000; ++round) {
    // Cycles through 0 to 64, so each length comes up at least 30 times.
    const uint8_t length = static_cast<uint8_t>(round % 65);
    std::array<uint8_t, 260> bytes{};
    bytes[0] = length;
    for (int i = 1; i < 4 + length; ++i) bytes[i] = static_cast<uint8_t>(random());
    codec.HexRecord = bytes;
    ASSERT_TRUE(codec.FormatHexRecord());
    ASSERT_EQ(codec.HexLine.size(), 2u * length + 11);

    // Wipes the original bytes, so the comparison below can only succeed on what the parser wrote.
    codec.HexRecord.fill(kUntouched);
    ASSERT_TRUE(codec.ParseHexRecord()) << codec.HexLine;
    for (int i = 0; i < 4 + length; ++i) ASSERT_EQ(codec.HexRecord[i], bytes[i]) << i;
    const uint8_t checksum = codec.HexRecord[4 + length];
    uint8_t sum = 0;
    for (int i = 0; i < 5 + length; ++i) sum = static_cast<uint8_t>(sum + codec.HexRecord[i]);
    ASSERT_EQ(sum, 0);

    const char* pairs = codec.HexLine.c_str() + 1;
    // The count is in pairs: L+5 includes the checksum and gives 0, while L+4 stops before it and
    // gives the checksum itself.
    ASSERT_EQ(HexTextChecksum(pairs, length + 5), 0) << codec.HexLine;
    ASSERT_EQ(HexTextChecksum(pairs, length + 4), checksum) << codec.HexLine;
  }
}

TEST(HexTextChecksumTest, NonDigitsCountAsZeroNibbles) {
  EXPECT_EQ(HexTextChecksum("10", 1), 0xF0);
  EXPECT_EQ(HexTextChecksum("1G", 1), 0xF0);   // G counts as 0
  EXPECT_EQ(HexTextChecksum("1f", 1), 0xF0);   // lower case is no digit either
  // The literal is split because a hex escape would swallow the following 1. The first character
  // counts as 0, so the pair is 01 and the result FF.
  EXPECT_EQ(HexTextChecksum("\xFF" "1", 1), 0xFF);
  EXPECT_EQ(HexTextChecksum("0100000520", 5), 0xDA);
  EXPECT_EQ(HexTextChecksum("0100000520", 0), 0);
  // A zero or negative count reads no pairs and gives 0.
  EXPECT_EQ(HexTextChecksum("0100000520", -3), 0);
  // An answer garbled by a lower-case digit does not pass as intact.
  EXPECT_NE(HexTextChecksum("0100000520da", 6), 0);
}

// Each worker owns its codec; two of them working at once must not see each other's
// records (run under TSan, this also catches shared state).
TEST(HexCodecTest, TwoCodecsOnTwoThreadsStayApart) {
  auto work = [](uint8_t type, bool& ok) {
    HexCodec codec;
    ok = true;
    for (int i = 0; i < 5000 && ok; ++i) {
      codec.HexRecord[0] = 1;
      codec.HexRecord[1] = static_cast<uint8_t>(i >> 8);
      codec.HexRecord[2] = static_cast<uint8_t>(i);
      // The two threads use different values here, so a record leaking across shows up in the
      // comparison.
      codec.HexRecord[3] = type;
      codec.HexRecord[4] = static_cast<uint8_t>(i * 7);
      ok = codec.FormatHexRecord() && codec.ParseHexRecord() && codec.HexRecord[3] == type &&
           codec.HexRecord[2] == static_cast<uint8_t>(i) &&
           codec.HexRecord[4] == static_cast<uint8_t>(i * 7);
    }
  };
  bool okA = false;
  bool okB = false;
  // std::thread copies its arguments, so the flag needs std::ref to reach the caller's variable.
  std::thread a(work, uint8_t{0x05}, std::ref(okA));
  std::thread b(work, uint8_t{0x00}, std::ref(okB));
  // Both joins must come before the flags are read, as they make the workers' writes visible;
  // destroying a thread still joinable would end the program.
  a.join();
  b.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
}

}  // namespace
}  // namespace vek
