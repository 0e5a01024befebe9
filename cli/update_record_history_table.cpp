#include "cli/update_record_history_table.h"

#include <algorithm>
#include <numeric>

#include "cli/display_width.h"

namespace vek::cli {

namespace {

struct Column {
  const char* header;
  int width;  // into a pipe: cells are filled up to it, never cut
  bool right;
};

constexpr Column kColumns[kHistoryColumns] = {
    {"Start (UTC)", 24, false}, {"Port", 20, false},   {"Serial", 12, false}, {"Image", 8, false},
    {"SHA-256", 12, false},     {"Status", 6, true},   {"Outcome", 20, false}, {"Records", 7, true},
    {"Repeats", 7, true},       {"Duration", 9, true},
};

constexpr size_t At(HistoryColumn c) { return static_cast<size_t>(c); }

// Least important first, for a narrow terminal. The counts and the image's hash serve audits,
// which read the record itself (--json); the duration and the adapter's serial number help
// with one run's story; the image and the status are told by the outcome's word well enough.
// The start, the port and the outcome say which run it was and how it ended, and stay.
constexpr HistoryColumn kDropOrder[] = {HistoryColumn::Records,  HistoryColumn::Sha256, HistoryColumn::Repeats,
                                        HistoryColumn::Duration, HistoryColumn::Serial, HistoryColumn::Image,
                                        HistoryColumn::Status};
// Then these are cut, in this order, but not below this many columns each while the line is
// still too wide.
constexpr HistoryColumn kCutOrder[] = {HistoryColumn::Outcome, HistoryColumn::Port};
constexpr int kNarrowestCut = 8;

// As printf's "%-Ns" and "%Ns": filled with blanks to `width` bytes, never cut.
std::string Filled(const std::string& text, int width, bool right) {
  if (static_cast<int>(text.size()) >= width) return text;
  const std::string blanks(static_cast<size_t>(width) - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

std::vector<std::string> FixedLines(const std::vector<HistoryRow>& rows) {
  std::vector<std::string> lines;
  const auto add = [&](const auto& cellOf) {
    std::string line;
    for (size_t c = 0; c < kHistoryColumns; ++c)
      line += (c == 0 ? "" : " ") + Filled(cellOf(c), kColumns[c].width, kColumns[c].right);
    lines.push_back(std::move(line));
  };
  add([](size_t c) { return std::string(kColumns[c].header); });
  for (const HistoryRow& row : rows) add([&](size_t c) { return row[c]; });
  return lines;
}

}  // namespace

std::vector<std::string> HistoryTableLines(const std::vector<HistoryRow>& rows, int width) {
  if (width <= 0) return FixedLines(rows);

  std::array<int, kHistoryColumns> widths{};
  std::array<bool, kHistoryColumns> shown{};
  for (size_t c = 0; c < kHistoryColumns; ++c) {
    widths[c] = DisplayWidth(kColumns[c].header);
    for (const HistoryRow& row : rows) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    shown[c] = true;
  }
  const auto total = [&] {
    int sum = -1;  // no gap before the first column
    for (size_t c = 0; c < kHistoryColumns; ++c)
      if (shown[c]) sum += widths[c] + 1;
    return sum;
  };
  for (const HistoryColumn c : kDropOrder) {
    if (total() <= width) break;
    shown[At(c)] = false;
  }
  for (const HistoryColumn c : kCutOrder) {
    const int over = total() - width;
    if (over <= 0) break;
    widths[At(c)] -= std::min(over, std::max(widths[At(c)] - kNarrowestCut, 0));
  }

  std::vector<std::string> lines;
  lines.reserve(rows.size() + 1);
  const auto add = [&](const auto& cellOf) {
    std::string line;
    for (size_t c = 0; c < kHistoryColumns; ++c) {
      if (!shown[c]) continue;
      if (!line.empty()) line += ' ';
      const std::string cell = CutToWidth(cellOf(c), widths[c]);
      const int blanks = widths[c] - DisplayWidth(cell);
      line += kColumns[c].right ? std::string(static_cast<size_t>(blanks), ' ') + cell
                                : cell + std::string(static_cast<size_t>(blanks), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    // The columns fit by their sum; the cut is only a guard for widths too small for any column.
    lines.push_back(CutToWidth(line, width));
  };
  add([](size_t c) { return std::string(kColumns[c].header); });
  for (const HistoryRow& row : rows) add([&](size_t c) { return row[c]; });
  return lines;
}

}  // namespace vek::cli
