// The --history table: a header and one row per entry, into a pipe at its fixed widths, on a
// terminal fitted to the terminal's width.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vek::cli {

// The columns, in the order they are shown.
enum class HistoryColumn { Start, Port, Serial, Image, Sha256, Status, Outcome, Records, Repeats, Duration };
inline constexpr size_t kHistoryColumns = 10;

// One entry's cells, made visible (visible_text.h), in column order.
using HistoryRow = std::array<std::string, kHistoryColumns>;

// The table's lines, the header first, without their line feeds. `width` 0: every column at its
// fixed width, as it has always been printed into pipes and files. Else no line is wider than
// `width` columns: the columns take what their cells need, the least important go whole until
// the rest fits (the order is in the source), then the port and the outcome are cut with "…".
std::vector<std::string> HistoryTableLines(const std::vector<HistoryRow>& rows, int width);

}  // namespace vek::cli
