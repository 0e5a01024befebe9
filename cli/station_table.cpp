#include "cli/station_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli/display_width.h"
#include "cli/visible_text.h"

namespace vek::cli {

namespace {

constexpr int kGap = 2;
constexpr const char* kGapText = "  ";
constexpr const char* kSuspectMark = " (suspect)";
// The narrowest a cut label may get while the state still has room: a slot must stay findable.
constexpr int kMinLabel = 4;

// "2:05"; minutes go on past the hour, as a shift's elapsed time does.
std::string MinutesSeconds(std::chrono::milliseconds elapsed) {
  const long long s = std::max<long long>(0, elapsed.count() / 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

std::string RightAligned(const std::string& text, int width) {
  const int w = DisplayWidth(text);
  return w >= width ? text : std::string(static_cast<size_t>(width - w), ' ') + text;
}

// `text` with the blanks at its end taken away.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The state column of one row: the state's text cut to `width`, the suspect mark kept whole
// while it fits, since it is what the row is there to say.
std::string StateCell(const std::string& state, bool suspect, int width) {
  if (!suspect) return CutToWidth(state, width);
  const int markWidth = DisplayWidth(kSuspectMark);
  if (width <= markWidth) return CutToWidth(state + kSuspectMark, width);
  return CutToWidth(state, width - markWidth) + kSuspectMark;
}

struct Row {
  std::string label, serial, state, passed, failed;
  bool suspect = false;
};

std::string TotalsLine(const StationView& view, int width) {
  const std::string parts[] = {
      "passed " + std::to_string(view.passed),
      "failed " + std::to_string(view.failed),
      "yield " + std::to_string(YieldPercent(view.passed, view.failed)) + "%",
      std::to_string(UnitsPerHour(view.passed, view.failed, view.elapsed)) + " units/h",
      "elapsed " + MinutesSeconds(view.elapsed),
  };
  // Closer together before anything is cut.
  for (const char* gap : {kGapText, " "}) {
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : gap) + part;
    if (DisplayWidth(line) <= width) return line;
  }
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : " ") + part;
  return CutToWidth(line, width);
}

}  // namespace

std::string SlotStateText(const SlotView& slot) {
  switch (slot.state) {
    case SlotState::Waiting: return "waiting";
    case SlotState::Updating: {
      std::string text = "updating " + std::to_string(slot.percent) + "%";
      if (slot.recordTotal > 0) text += " " + std::to_string(slot.recordsSent) + "/" + std::to_string(slot.recordTotal);
      return text;
    }
    case SlotState::Passed: {
      std::string text = "passed";
      if (!slot.version.empty()) text += " " + VisibleText(slot.version);
      if (slot.took.count() > 0) text += " " + std::to_string((slot.took.count() + 500) / 1000) + " s";
      return text;
    }
    case SlotState::Failed: return slot.reason.empty() ? "failed" : "failed: " + VisibleText(slot.reason);
    case SlotState::Removed: return "removed";
  }
  return "?";
}

std::vector<std::string> StationTableLines(const StationView& view, int width) {
  width = std::max(width, 1);
  std::vector<Row> rows;
  rows.reserve(view.slots.size() + 1);
  rows.push_back({"slot", "adapter", "state", "passed", "failed", false});
  for (const SlotView& slot : view.slots)
    rows.push_back({VisibleText(slot.label), VisibleText(slot.serialNumber), SlotStateText(slot),
                    std::to_string(slot.passed), std::to_string(slot.failed), slot.suspect});

  int labelWidth = 0, serialWidth = 0, stateWidth = 0, passedWidth = 0, failedWidth = 0;
  bool anySerial = false;
  for (const Row& r : rows) {
    labelWidth = std::max(labelWidth, DisplayWidth(r.label));
    serialWidth = std::max(serialWidth, DisplayWidth(r.serial));
    stateWidth = std::max(stateWidth, DisplayWidth(r.state) + (r.suspect ? DisplayWidth(kSuspectMark) : 0));
    passedWidth = std::max(passedWidth, DisplayWidth(r.passed));
    failedWidth = std::max(failedWidth, DisplayWidth(r.failed));
  }
  for (const SlotView& slot : view.slots) anySerial = anySerial || !slot.serialNumber.empty();
  const int countsWidth = passedWidth + 1 + failedWidth;

  // Columns go whole, least needed first; then the label and the state share what is left.
  bool showSerial = anySerial;
  bool showCounts = true;
  const auto total = [&] {
    return labelWidth + kGap + stateWidth + (showSerial ? kGap + serialWidth : 0) + (showCounts ? kGap + countsWidth : 0);
  };
  if (total() > width) showSerial = false;
  if (total() > width) showCounts = false;
  if (total() > width) {
    const int room = std::max(width - kGap, 2);
    const int label = std::min(labelWidth, std::max(std::min(kMinLabel, room / 2), room - stateWidth));
    labelWidth = std::max(label, 1);
    stateWidth = std::max(room - labelWidth, 1);
  }

  std::vector<std::string> lines;
  lines.reserve(rows.size() + 2);
  for (const Row& r : rows) {
    std::string line = PadToWidth(r.label, labelWidth);
    if (showSerial) line += kGapText + PadToWidth(r.serial, serialWidth);
    line += kGapText;
    const std::string state = StateCell(r.state, r.suspect, stateWidth);
    line += showCounts ? PadToWidth(state, stateWidth) : state;
    if (showCounts) line += kGapText + RightAligned(r.passed, passedWidth) + " " + RightAligned(r.failed, failedWidth);
    // The columns fit by their sum; the cut is only a guard for widths too small for any column.
    lines.push_back(CutToWidth(Trimmed(std::move(line)), width));
  }
  lines.push_back(TotalsLine(view, width));
  if (view.stopping) lines.push_back(CutToWidth("stopping: running units finish", width));
  return lines;
}

}  // namespace vek::cli
