// The --history table at the widths of terminals and of a pipe: into a pipe the fixed columns
// as they always were; on a terminal no line wider than it, the least important columns gone
// first, then the outcome and the port cut.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/display_width.h"
#include "cli/update_record_history_table.h"

namespace vek::cli {
namespace {

const std::vector<HistoryRow> kRows = {
    {"2026-12-17T07:24:34.123Z", "/dev/ttyUSB0", "A10K3Z4Q", "V3.26", "0123456789ab", "0", "updated", "1215", "0",
     "38.2s"},
    {"2026-12-17T07:25:40.004Z", "/dev/ttyUSB1", "-", "-", "-", "45", "wrong-class-after-restart", "1215", "3",
     "41.0s"},
};

// The header's words: which columns are shown, in their order.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(HistoryTable, IntoAPipeEveryColumnAtItsFixedWidth) {
  const std::vector<std::string> lines = HistoryTableLines(kRows, 0);
  ASSERT_EQ(lines.size(), 3u);
  char header[256], row[256];
  std::snprintf(header, sizeof header, "%-24s %-20s %-12s %-8s %-12s %6s %-20s %7s %7s %9s", "Start (UTC)", "Port",
                "Serial", "Image", "SHA-256", "Status", "Outcome", "Records", "Repeats", "Duration");
  EXPECT_EQ(lines[0], header);
  std::snprintf(row, sizeof row, "%-24s %-20s %-12s %-8s %-12s %6s %-20s %7s %7s %8ss", "2026-12-17T07:25:40.004Z",
                "/dev/ttyUSB1", "-", "-", "-", "45", "wrong-class-after-restart", "1215", "3", "41.0");
  EXPECT_EQ(lines[2], row) << "a cell longer than its column pushes the rest on, as it always did";
}

TEST(HistoryTable, OnATerminalTheLeastImportantColumnsGoFirst) {
  const struct {
    int width;
    std::vector<std::string> header;
  } cases[] = {
      {200, {"Start", "(UTC)", "Port", "Serial", "Image", "SHA-256", "Status", "Outcome", "Records", "Repeats", "Duration"}},
      {110, {"Start", "(UTC)", "Port", "Serial", "Image", "Status", "Outcome", "Repeats", "Duration"}},
      {79, {"Start", "(UTC)", "Port", "Image", "Status", "Outcome"}},
      {59, {"Start", "(UTC)", "Port", "Outcome"}},
      {39, {"Start", "(UTC)", "Port", "Outc…"}},
      {12, {"Start", "(UTC)…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<std::string> lines = HistoryTableLines(kRows, c.width);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Words(lines[0]), c.header) << lines[0];
    for (const std::string& line : lines) {
      EXPECT_LE(DisplayWidth(line), c.width) << line;
      EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "blanks at the end: \"" << line << "\"";
    }
  }
}

// Once the columns that may go are gone, the outcome gives up columns before the port does, and
// neither below eight while the other still has some to give.
TEST(HistoryTable, TheOutcomeIsCutBeforeThePort) {
  const std::vector<std::string> at59 = HistoryTableLines(kRows, 59);
  EXPECT_EQ(Words(at59[2]), (std::vector<std::string>{"2026-12-17T07:25:40.004Z", "/dev/ttyUSB1", "wrong-class-after-re…"}));
  EXPECT_EQ(DisplayWidth(at59[2]), 59);
  const std::vector<std::string> at42 = HistoryTableLines(kRows, 42);
  EXPECT_EQ(Words(at42[1]), (std::vector<std::string>{"2026-12-17T07:24:34.123Z", "/dev/tt…", "updated"}));
  EXPECT_EQ(Words(at42[2]), (std::vector<std::string>{"2026-12-17T07:25:40.004Z", "/dev/tt…", "wrong-c…"}));
}

}  // namespace
}  // namespace vek::cli
