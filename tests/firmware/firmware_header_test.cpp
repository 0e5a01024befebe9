/*
 * Checks how the text header at the start of a firmware file becomes a TBl3FileHeader, and which
 * texts are refused. HeaderText builds a complete header with at most one line changed, ReadHeader
 * passes it through a string stream and a FirmwareTextReader to ReadBl3FileHeader, and the result
 * is compared with EmbeddedHeader after the matching field was changed. Comparing whole structs
 * also shows that a changed line leaves the other fields alone. Refused texts are checked by error
 * kind and full message. The last two tests pin down what a failed read leaves behind and where a
 * good read stops.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/firmware_file.h"
#include "firmware_test_support.h"

namespace vek {
namespace {

struct KeyValueCase {
  std::string Line;
  std::string Key;
  std::string Value;
};

// GetKeyValue answers a key that does not match and a value that is empty with the same "", so its
// result alone cannot tell "date=" from a line with another key.
TEST(GetKeyValueTest, ValueAfterTheFirstEqualsSignWhenTheKeyMatchesExactly) {
  const KeyValueCase cases[] = {
      {"class=26133", "class", "26133"},
      {"date=a=b", "date", "a=b"},                // the value may hold "="
      {"date=", "date", ""},
      {"=x", "", "x"},                            // an empty key is still a key
      {"Class=26133", "class", ""},               // case-sensitive
      {"class =26133", "class", ""},              // no trimming of the key
      {"class= 26133", "class", " 26133"},        // nor of the value
      {"class26133", "class", ""},                // no "=" at all
      {"bootloader version=0", "bootloader", ""}, // a longer key is another key
      {"version=1=2", "version=1", ""},           // only the first "=" splits
      {"", "class", ""},
  };
  for (const KeyValueCase& c : cases) {
    EXPECT_EQ(GetKeyValue(c.Line, c.Key), c.Value) << c.Line << " / " << c.Key;
  }
}

// The embedded image's header, with one line replaced (or, with Line = -1, as it is).
std::string HeaderText(int line = -1, const std::string& replacement = "") {
  // Takes a copy, because EmbeddedHeaderLines returns a reference to one shared constant list and
  // the replacement needs a list of its own.
  std::vector<std::string> lines = test::EmbeddedHeaderLines();
  if (line >= 0) lines[line] = replacement;
  return test::JoinLines(lines, "\r\n");
}

// The values are the counterpart of test::EmbeddedHeaderLines, so the two have to be changed
// together. Designated initializers must follow the member order of the struct, not the order of
// the lines in the file: vek_bl stands near the end although the bootloader line comes first.
TBl3FileHeader EmbeddedHeader() {
  return {.vek_class = 26133,
          .vek_verH = 3,
          .vek_verL = 26,
          .vek_platform = 15,
          .vek_print = 19,
          .vek_date = "25.10.2017 17:08:24",
          .vek_bl = 3,
          .vek_bl_ver = 0};
}

// A false return is recorded as a non-fatal failure and the header is still handed back, so the
// caller's comparison runs as well. An exception passes through to the calling test.
TBl3FileHeader ReadHeader(const std::string& text) {
  std::istringstream in(text);
  // The name is a label for error messages; no file of that name is opened.
  FirmwareTextReader reader(in, "fw.txt");
  TBl3FileHeader header;
  EXPECT_TRUE(ReadBl3FileHeader(reader, header));
  return header;
}

TEST(ReadBl3FileHeaderTest, ReadsTheEmbeddedImagesHeader) {
  EXPECT_EQ(ReadHeader(HeaderText()), EmbeddedHeader());
}

struct AcceptedCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and consist of
  // letters, digits and underscores.
  const char* Name;
  int Line;  // 0-based
  std::string Text;
  TBl3FileHeader Expected;

  // GoogleTest picks up this overload when it prints a parameter; without it a failing case would
  // be shown as a dump of raw bytes.
  friend void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.Name; }
};

// Takes a plain function pointer, to which a lambda converts as long as it captures nothing. The
// change is made to a fresh copy, so a case states just its difference from the embedded header.
TBl3FileHeader EmbeddedWith(void (*change)(TBl3FileHeader&)) {
  TBl3FileHeader header = EmbeddedHeader();
  change(header);
  return header;
}

class HeaderAcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(HeaderAcceptedTest, GivesTheseFields) {
  const AcceptedCase& c = GetParam();
  EXPECT_EQ(ReadHeader(HeaderText(c.Line, c.Text)), c.Expected);
}

// Numbers are read as signed 64-bit values and then cut to their low 16 bits: 70000 - 65536 =
// 4464, -1 gives 65535, -65536 gives 0, and the largest and smallest int64 end in 0xFFFF and
// 0x0000. The bootloader line is matched as text instead: "03", "3 " and "4" give 0xFFFF, and so
// does a misspelt key, all without an error. A wrong date key is no error either and leaves the
// date empty.
INSTANTIATE_TEST_SUITE_P(
    Values, HeaderAcceptedTest,
    ::testing::Values(
        AcceptedCase{"Bootloader2", 0, "bootloader=2",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_bl = 2; })},
        AcceptedCase{"BootloaderWithBlank", 0, "bootloader=3 ",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_bl = 0xFFFF; })},
        AcceptedCase{"BootloaderLeadingZero", 0, "bootloader=03",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_bl = 0xFFFF; })},
        AcceptedCase{"BootloaderOther", 0, "bootloader=4",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_bl = 0xFFFF; })},
        AcceptedCase{"BootloaderKeyWrong", 0, "Bootloader=3",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_bl = 0xFFFF; })},
        AcceptedCase{"MinusOne", 2, "class=-1",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_class = 65535; })},
        AcceptedCase{"Wraps70000", 2, "class=70000",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_class = 4464; })},
        AcceptedCase{"Minus65536", 2, "class=-65536",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_class = 0; })},
        AcceptedCase{"PlusSign", 3, "versionH=+4",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_verH = 4; })},
        AcceptedCase{"LeadingZeros", 4, "versionL=0000000000000000000000000000007",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_verL = 7; })},
        AcceptedCase{"Int64Max", 5, "platform=9223372036854775807",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_platform = 0xFFFF; })},
        AcceptedCase{"Int64Min", 6, "print=-9223372036854775808",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_print = 0; })},
        AcceptedCase{"Int64MinPlusOne", 6, "print=-9223372036854775807",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_print = 1; })},
        AcceptedCase{"BootloaderVersion", 1, "bootloader version=65536",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_bl_ver = 0; })},
        AcceptedCase{"DateEmpty", 7, "date=",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_date = ""; })},
        AcceptedCase{"DateWithEquals", 7, "date=a=b",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_date = "a=b"; })},
        AcceptedCase{"DateKeyWrongIsNoError", 7, "Date=1.1.2000",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_date = ""; })},
        // A file without its date line: the first record stands where the date should.
        AcceptedCase{"DateLineMissing", 7, ":00000001FF",
                     EmbeddedWith([](TBl3FileHeader& h) { h.vek_date = ""; })}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

struct RejectedCase {
  const char* Name;
  std::string Text;    // the whole file
  std::string Message; // what() in full

  friend void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.Name; }
};

class HeaderRejectedTest : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(HeaderRejectedTest, RaisesAConversionErrorNamingFileLineKeyAndText) {
  const RejectedCase& c = GetParam();
  std::istringstream in(c.Text);
  FirmwareTextReader reader(in, "fw.txt");
  TBl3FileHeader header;
  try {
    ReadBl3FileHeader(reader, header);
    // Reached when the read returns at all, be it true or false. FAIL records the failure and
    // leaves the test without throwing, so the handler below does not see it.
    FAIL() << "accepted";
  } catch (const FirmwareFileError& e) {
    EXPECT_EQ(e.Kind(), FirmwareFileErrorKind::Conversion);
    // Compared in full, so new wording, line counting or quoting in the reader means changing the
    // table below as well.
    EXPECT_EQ(std::string(e.what()), c.Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, HeaderRejectedTest,
    ::testing::Values(
        RejectedCase{"NotAnInteger", HeaderText(2, "class=26x33"),
                     R"(fw.txt, line 3: value of "class" is not an integer: "26x33")"},
        RejectedCase{"Empty", HeaderText(3, "versionH="),
                     R"(fw.txt, line 4: value of "versionH" is not an integer: "")"},
        RejectedCase{"SignOnly", HeaderText(4, "versionL=-"),
                     R"(fw.txt, line 5: value of "versionL" is not an integer: "-")"},
        RejectedCase{"TwoSigns", HeaderText(4, "versionL=+-1"),
                     R"(fw.txt, line 5: value of "versionL" is not an integer: "+-1")"},
        RejectedCase{"LeadingBlank", HeaderText(5, "platform= 15"),
                     R"(fw.txt, line 6: value of "platform" is not an integer: " 15")"},
        RejectedCase{"TrailingBlank", HeaderText(5, "platform=15 "),
                     R"(fw.txt, line 6: value of "platform" is not an integer: "15 ")"},
        RejectedCase{"Hexadecimal", HeaderText(6, "print=0x13"),
                     R"(fw.txt, line 7: value of "print" is not an integer: "0x13")"},
        RejectedCase{"Fraction", HeaderText(1, "bootloader version=1.0"),
                     R"(fw.txt, line 2: value of "bootloader version" is not an integer: "1.0")"},
        RejectedCase{"JustAboveInt64", HeaderText(2, "class=9223372036854775808"),
                     R"(fw.txt, line 3: value of "class" is out of range: "9223372036854775808")"},
        RejectedCase{"JustBelowInt64", HeaderText(2, "class=-9223372036854775809"),
                     R"(fw.txt, line 3: value of "class" is out of range: "-9223372036854775809")"},
        RejectedCase{"AboveUint64", HeaderText(2, "class=99999999999999999999999"),
                     R"(fw.txt, line 3: value of "class" is out of range: "99999999999999999999999")"},
        // Out of range is only judged for digits: trailing junk still is "not an integer".
        RejectedCase{"HugeWithJunk", HeaderText(2, "class=99999999999999999999999x"),
                     R"(fw.txt, line 3: value of "class" is not an integer: "99999999999999999999999x")"},
        RejectedCase{"CapitalKey", HeaderText(2, "Class=26133"),
                     R"(fw.txt, line 3: expected the key "class", found "Class=26133")"},
        RejectedCase{"LinesSwapped",
                     "bootloader=3\r\nclass=26133\r\nbootloader version=0\r\n",
                     R"(fw.txt, line 2: expected the key "bootloader version", found "class=26133")"},
        RejectedCase{"FileEndsEarly", "bootloader=3\r\nbootloader version=0\r\n",
                     R"(fw.txt, line 3: expected the key "class", found "")"},
        RejectedCase{"EmptyFile", "",
                     R"(fw.txt, line 2: expected the key "bootloader version", found "")"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// Fields are written as their lines are read: a failure keeps the new values before it
// and the old ones from there on.
TEST(ReadBl3FileHeaderTest, AFailureKeepsTheFieldsReadBeforeIt) {
  // Index 4 is the versionL line, so bootloader, bootloader version, class and versionH are
  // already stored when the read throws.
  std::istringstream in(HeaderText(4, "versionL=x"));
  FirmwareTextReader reader(in, "fw.txt");
  // No start value equals what the file holds for the same field, so the comparison can tell an
  // overwritten field from an untouched one.
  TBl3FileHeader header{.vek_class = 1,
                        .vek_verH = 2,
                        .vek_verL = 3,
                        .vek_platform = 4,
                        .vek_print = 5,
                        .vek_date = "old",
                        .vek_bl = 6,
                        .vek_bl_ver = 7};
  EXPECT_THROW(ReadBl3FileHeader(reader, header), FirmwareFileError);
  // The two threes for the version have different sources: vek_verH was read from the file, while
  // vek_verL is still the start value.
  const TBl3FileHeader expected{.vek_class = 26133,
                                .vek_verH = 3,
                                .vek_verL = 3,
                                .vek_platform = 4,
                                .vek_print = 5,
                                .vek_date = "old",
                                .vek_bl = 3,
                                .vek_bl_ver = 0};
  EXPECT_EQ(header, expected);
}

// Puts a ninth line behind the header and fetches it from the same reader. Getting it back whole
// shows that the header read took nothing beyond the date line, so a caller can go on reading
// records from there.
TEST(ReadBl3FileHeaderTest, ReadsExactlyEightLines) {
  std::istringstream in(HeaderText() + ":00000001FF\r\n");
  FirmwareTextReader reader(in, "fw.txt");
  TBl3FileHeader header;
  ASSERT_TRUE(ReadBl3FileHeader(reader, header));
  std::string next;
  ASSERT_TRUE(reader.ReadLine(next));
  EXPECT_EQ(next, ":00000001FF");
}

}  // namespace
}  // namespace vek
