// The live table as text: every state worded, every line within the width at the widths
// terminals have, whole columns dropped in their order, outside text made visible.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/display_width.h"
#include "cli/station_table.h"

namespace vek::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Columns of UTF-8 text counted apart from the code under test: every character one column,
// but the CJK letters this file uses (three bytes from E4 to E9), which take two.
int Columns(const std::string& text) {
  int columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character whose first byte was already counted. Two
    // CJK letters are six bytes, but only their two lead bytes add, 2 + 2 = 4 columns.
    if ((c & 0xC0) == 0x80) continue;
    columns += (c >= 0xE4 && c <= 0xE9) ? 2 : 1;
  }
  return columns;
}

SlotView Slot(std::string label, std::string serial, SlotState state) {
  SlotView s;
  // Must come before the label is moved from: after the move its content is unspecified, and the
  // name would lose its end.
  s.name = "location:pci-0000:00:14.0-usb-0:" + label;
  s.label = std::move(label);
  s.serialNumber = std::move(serial);
  s.state = state;
  return s;
}

// A station in every state, one slot suspect.
StationView EveryState() {
  // The slots' order is part of the fixture: slot i is line i + 1 of the table, below the header,
  // and the tests index lines by that.
  StationView v;
  v.slots.push_back(Slot("A1", "FT1234AB", SlotState::Waiting));
  SlotView updating = Slot("A2", "FT99ZZ01", SlotState::Updating);
  updating.percent = 42;
  updating.recordsSent = 512;
  updating.recordTotal = 1216;
  updating.passed = 12;
  v.slots.push_back(updating);
  SlotView passed = Slot("B1", "", SlotState::Passed);
  passed.version = "V3.26";
  passed.took = 38'400ms;
  passed.passed = 7;
  passed.failed = 1;
  v.slots.push_back(passed);
  SlotView failed = Slot("B3 hub port 12", "FT232R-A10KQ3-000042", SlotState::Failed);
  failed.reason = "echo differs";
  failed.failed = 3;
  failed.suspect = true;
  v.slots.push_back(failed);
  v.slots.push_back(Slot("C1", "", SlotState::Removed));
  // The totals are set by hand and agree with the slots: 12 + 7 passed, 1 + 3 failed. They give a
  // yield of 19 / 23 = 82.6, shown as 83%, and over 754 s a rate of 23 * 3600 / 754 = 109.8, shown
  // as 110.
  v.passed = 19;
  v.failed = 4;
  v.elapsed = 754'000ms;
  return v;
}

void ExpectFits(const std::vector<std::string>& lines, int width) {
  for (const std::string& l : lines) {
    EXPECT_LE(Columns(l), width) << "at " << width << ": \"" << l << "\"";
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative and fail the
    // test against 0x20. C1 controls, two bytes in UTF-8, pass this check and need one of their
    // own.
    for (const char c : l) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << l;
  }
}

TEST(StationTableTest, EveryStateIsWordedWithItsDetails) {
  const auto lines = StationTableLines(EveryState(), 120);
  // An assertion that ends the test, since the lines are indexed below.
  ASSERT_EQ(lines.size(), 7u);  // header, five slots, totals
  EXPECT_THAT(lines[0], testing::StartsWith("slot"));
  EXPECT_THAT(lines[0], HasSubstr("adapter"));
  EXPECT_THAT(lines[0], HasSubstr("passed failed"));
  // MatchesRegex must match the whole line, so these patterns also rule out trailing spaces. A
  // slot without a serial number shows only blanks there, which the spaces before its state take
  // in.
  EXPECT_THAT(lines[1], testing::MatchesRegex("A1 +FT1234AB +waiting +0 +0"));
  EXPECT_THAT(lines[2], testing::MatchesRegex("A2 +FT99ZZ01 +updating 42% 512/1216 +12 +0"));
  EXPECT_THAT(lines[3], testing::MatchesRegex("B1 +passed V3.26 38 s +7 +1"));
  EXPECT_THAT(lines[4], testing::MatchesRegex("B3 hub port 12 +FT232R-A10KQ3-000042 +failed: echo differs \\(suspect\\) +0 +3"));
  EXPECT_THAT(lines[5], testing::MatchesRegex("C1 +removed +0 +0"));
  EXPECT_EQ(lines[6], "passed 19  failed 4  yield 83%  110 units/h  elapsed 12:34");
  // The columns line up: every state starts where the header's does.
  const size_t stateAt = lines[0].find("state");
  for (size_t i = 1; i < 6; ++i) EXPECT_NE(lines[i].substr(stateAt, 1), " ") << lines[i];
}

// The serial number goes first, between 90 and 80 columns, then both counts, exactly between 61
// and 60. Only then is text cut: at 46 the widest slot still fits, its label taking 14 columns and
// "failed: echo differs (suspect)" 30.
TEST(StationTableTest, NarrowerTerminalsDropWholeColumnsThenCut) {
  const struct {
    int width;
    bool serial;
    bool counts;
    bool cut;
  } cases[] = {
      {120, true, true, false},
      {90, true, true, false},
      {80, false, true, false},
      {61, false, true, false},
      {60, false, false, false},
      {46, false, false, false},
      {30, false, false, true},
      {12, false, false, true},
  };
  for (const auto& c : cases) {
    const auto lines = StationTableLines(EveryState(), c.width);
    ExpectFits(lines, c.width);
    EXPECT_EQ(lines[1].find("FT1234AB") != std::string::npos, c.serial) << c.width << ": " << lines[1];
    EXPECT_EQ(lines[0].find("adapter") != std::string::npos, c.serial) << c.width << ": " << lines[0];
    // Looked for in the header, as the failed slot's own line has the word in its state at any
    // rate.
    EXPECT_EQ(lines[0].find("failed") != std::string::npos, c.counts) << c.width << ": " << lines[0];
    // The three bytes are the ellipsis, U+2026, which marks a cut.
    EXPECT_EQ(lines[4].find("\xe2\x80\xa6") != std::string::npos, c.cut) << c.width << ": " << lines[4];
    if (c.width >= 30) {
      EXPECT_THAT(lines[4], HasSubstr("(suspect)")) << "the mark outlives the cut";
    }
  }
}

TEST(StationTableTest, OutsideTextIsMadeVisibleAndCountedByItsColumns) {
  StationView v;
  // The serial number is split into two literals because a hex escape takes all hex digits that
  // follow: "\x9b31m" would be read as one number too large for a char. C2 9B is U+009B, the
  // one-character form of ESC [.
  SlotView evil = Slot("A\x1b[2J\n", "\xc2\x9b" "31m", SlotState::Failed);
  evil.reason = "bad\x1b]0;owned\x07";
  v.slots.push_back(evil);
  SlotView passed = Slot("\xe5\xb7\xa5\xe4\xbd\x8d 3", "FT1", SlotState::Passed);
  passed.version = "V3.26\r";
  v.slots.push_back(passed);
  for (const int width : {120, 30, 9}) {
    const auto lines = StationTableLines(v, width);
    ExpectFits(lines, width);
    for (const auto& l : lines) EXPECT_THAT(l, Not(HasSubstr("\xc2\x9b"))) << "a C1 CSI reached the terminal";
  }
  const auto wide = StationTableLines(v, 120);
  EXPECT_THAT(wide[1], testing::StartsWith("A\\x1b[2J\\n"));
  EXPECT_THAT(wide[1], HasSubstr("\\u009b31m"));
  EXPECT_THAT(wide[1], HasSubstr("failed: bad\\x1b]0;owned\\x07"));
  EXPECT_THAT(wide[2], HasSubstr("passed V3.26\\r"));
  // The wide letters take two columns each: the state column starts where the header's does.
  EXPECT_EQ(Columns(wide[2].substr(0, wide[2].find("FT1"))), Columns(wide[0].substr(0, wide[0].find("adapter"))));
}

TEST(StationTableTest, TheTotalsSayTheStop) {
  StationView v = EveryState();
  v.stopping = true;
  for (const int width : {120, 20}) {
    const auto lines = StationTableLines(v, width);
    // One line more than the seven of a running station: the stop is added below the totals.
    ASSERT_EQ(lines.size(), 8u);
    ExpectFits(lines, width);
    EXPECT_THAT(lines.back(), testing::StartsWith(width >= 30 ? "stopping: running units finish" : "stopping"));
  }
  StationView empty;
  EXPECT_EQ(StationTableLines(empty, 80).back(), "passed 0  failed 0  yield 0%  0 units/h  elapsed 0:00");
}

// The ellipsis takes one of the columns asked for, so "plain" cut to 4 keeps three letters. A wide
// letter is never halved: cut to 2, the CJK pair keeps neither, as one letter would leave no room
// for the mark. A combining accent takes no column and stays with its letter, and a byte that is
// not UTF-8 counts as one.
TEST(DisplayWidthTest, ColumnsAndCuts) {
  const struct {
    std::string text;
    int columns;
    int cutTo;
    std::string cut;
  } cases[] = {
      {"plain", 5, 5, "plain"},
      {"plain", 5, 4, "pla\xe2\x80\xa6"},
      {"", 0, 1, ""},
      {"x", 1, 0, ""},
      {"Gr\xc3\xbc\xc3\x9f" "e", 5, 4, "Gr\xc3\xbc\xe2\x80\xa6"},
      {"\xe5\xb7\xa5\xe4\xbd\x8d", 4, 3, "\xe5\xb7\xa5\xe2\x80\xa6"},
      {"\xe5\xb7\xa5\xe4\xbd\x8d", 4, 2, "\xe2\x80\xa6"},
      {"e\xcc\x81te", 3, 2, "e\xcc\x81\xe2\x80\xa6"},
      {"\xf0\x9f\x94\xa5!", 3, 3, "\xf0\x9f\x94\xa5!"},
      {"a\xff" "b", 3, 2, "a\xe2\x80\xa6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.columns) << c.text;
    EXPECT_EQ(CutToWidth(c.text, c.cutTo), c.cut) << c.text << " to " << c.cutTo;
    EXPECT_LE(DisplayWidth(CutToWidth(c.text, c.cutTo)), std::max(c.cutTo, 0)) << c.text;
  }
  EXPECT_EQ(PadToWidth("ab", 4), "ab  ");
  // Padding counts columns, not bytes: the letter is three bytes but two columns, so one space
  // fills it to 3.
  EXPECT_EQ(PadToWidth("\xe5\xb7\xa5", 3), "\xe5\xb7\xa5 ");
}

}  // namespace
}  // namespace vek::cli
