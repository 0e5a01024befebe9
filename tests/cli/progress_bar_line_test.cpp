// The progress bar's line at the widths of terminals: no wider than the terminal, the bar
// giving up columns first, then the elapsed time, the records and the time left going in turn.
#include <gtest/gtest.h>

#include <string>

#include "cli/display_width.h"
#include "cli/report_output.h"

namespace vek::cli {
namespace {

// A bar `width` characters wide at 50 %.
std::string Half(int width) {
  const int filled = width / 2;
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
         "]";
}

TEST(ProgressBarLine, FitsTheWidthGivingUpTheLeastNeededFirst) {
  const std::string all = " 607/1215 records  00:12 elapsed  00:12 left";
  const struct {
    const char* label;
    int width;
    std::string line;
  } cases[] = {
      {"", 200, Half(30) + "  50%" + all},
      {"", 79, Half(28) + "  50%" + all},
      {"", 59, Half(23) + "  50% 607/1215 records  00:12 left"},
      {"", 40, Half(22) + "  50% 00:12 left"},
      {"", 20, Half(13) + "  50%"},
      {"", 10, Half(3) + "  50%"},
      {"[/dev/ttyUSB0] ", 59, "[/dev/ttyUSB0] " + Half(26) + "  50% 00:12 left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + std::to_string(c.width));
    const std::string line = ProgressBarLine(c.label, 50, "607/1215 records", "00:12 elapsed", "00:12 left", c.width);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(DisplayWidth(line), c.width);
  }
}

// Before the programming's first record nothing is known but the per cent.
TEST(ProgressBarLine, WithoutDetailsTheBarKeepsItsFullWidth) {
  EXPECT_EQ(ProgressBarLine("", 0, "", "", "", 79), "[" + std::string(30, '.') + "]   0%");
  EXPECT_EQ(ProgressBarLine("", 100, "", "", "", 79), "[" + std::string(30, '#') + "] 100%");
}

}  // namespace
}  // namespace vek::cli
