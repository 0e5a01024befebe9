/*
 * Converts power cut points from and to text, and tells which point is due as messages are
 * counted. Parsing, naming and matching all rest on kSteps, which ties each step to its text and
 * its event. A plan keeps one counter per event: onRecordChars looks ahead to the record not
 * counted yet, so it has to be asked before onEvent counts that record.
 */
#include "power_cut.h"

#include <charconv>
#include <utility>

namespace vek::sim {

namespace {

struct StepInfo {
  PowerStep step;
  std::string_view name;
  // The event whose occurrences a point's n refers to.
  HostEvent event;
  bool needsCount;  // the record steps name their record; the others default to the first
};

// Needs a row for each PowerStep value: a step without one cannot be parsed, and InfoOf would
// answer with the first row for it.
constexpr std::array<StepInfo, 12> kSteps{{
    {PowerStep::BeforeWake, "before-wake", HostEvent::Wake, false},
    {PowerStep::AfterIdentify, "after-identify", HostEvent::Identify, false},
    {PowerStep::AfterEnterBootloader, "after-enter-bootloader", HostEvent::EnterBootloader, false},
    {PowerStep::AfterInfo, "after-info", HostEvent::Info, false},
    {PowerStep::AfterFlashRead, "after-flash-read", HostEvent::FlashRead, false},
    {PowerStep::AfterProgramStart, "after-program-start", HostEvent::ProgramStart, false},
    {PowerStep::BeforeRecord, "before-record", HostEvent::Record, true},
    {PowerStep::RecordByte, "record-byte", HostEvent::Record, true},
    {PowerStep::MidEcho, "mid-echo", HostEvent::Record, true},
    {PowerStep::AfterEcho, "after-echo", HostEvent::Record, true},
    {PowerStep::AfterVector, "after-vector", HostEvent::Vector, false},
    {PowerStep::AfterExit, "after-exit", HostEvent::Exit, false},
}};

const StepInfo& InfoOf(PowerStep step) {
  for (const auto& info : kSteps) {
    if (info.step == step) return info;
  }
  return kSteps.front();
}

// A decimal count from 1; nothing for 0, signs, blanks or trailing characters.
std::optional<uint32_t> Count(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// Splits "a:b:c" into at most `max` fields; nothing when there are more.
std::optional<std::vector<std::string_view>> Fields(std::string_view text, std::size_t max) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto colon = text.find(':');
    // Without a colon the count is npos and takes the rest. Even empty text yields one empty
    // field, so a successful result has an element 0.
    fields.push_back(text.substr(0, colon));
    if (fields.size() > max) return std::nullopt;
    if (colon == std::string_view::npos) return fields;
    text = text.substr(colon + 1);
  }
}

// These two strike while the line is still coming in, so onRecordChars reports them and onEvent
// passes them over.
bool IsInFlight(PowerStep step) { return step == PowerStep::BeforeRecord || step == PowerStep::RecordByte; }

}  // namespace

std::optional<PowerCutPoint> ParsePowerCut(std::string_view text) {
  const auto fields = Fields(text, 3);
  if (!fields) return std::nullopt;
  for (const auto& info : kSteps) {
    if ((*fields)[0] != info.name) continue;
    // The most fields the step may have: three for "record-byte:2:40", two for "mid-echo:2" or
    // "after-info:2".
    const std::size_t wanted = info.step == PowerStep::RecordByte ? 3 : 2;
    const std::size_t given = fields->size();
    // With needsCount the number must match exactly: "mid-echo" alone is refused, while
    // "after-info" alone passes and keeps n at 1.
    if (given > wanted || (info.needsCount && given != wanted)) return std::nullopt;
    PowerCutPoint point{info.step, 1, 0};
    if (given >= 2) {
      const auto n = Count((*fields)[1]);
      if (!n) return std::nullopt;
      point.n = *n;
    }
    if (info.step == PowerStep::RecordByte) {
      const auto byte = Count((*fields)[2]);
      // Count has already refused 0, so byte ends up in 1..138 and at least one character of the
      // line is still missing.
      if (!byte || *byte >= kDataLineChars) return std::nullopt;
      point.byte = *byte;
    }
    return point;
  }
  return std::nullopt;
}

std::string PowerCutName(const PowerCutPoint& point) {
  const StepInfo& info = InfoOf(point.step);
  std::string text(info.name);
  // An n of 1 is dropped only where the parser supplies it: "after-info:1" becomes "after-info",
  // but "mid-echo:1" stays whole.
  if (info.needsCount || point.n != 1) text += ":" + std::to_string(point.n);
  if (point.step == PowerStep::RecordByte) text += ":" + std::to_string(point.byte);
  return text;
}

PowerCutPlan::PowerCutPlan(std::vector<PowerCutPoint> points) : points_(std::move(points)) {}

std::optional<PowerCutPoint> PowerCutPlan::onEvent(HostEvent event) {
  // Counted before matching and whether or not a point is due, so the first event has n 1, as in
  // the text form.
  const uint32_t n = ++counts_[static_cast<std::size_t>(event)];
  std::optional<PowerCutPoint> due;
  for (const auto& point : points_) {
    if (IsInFlight(point.step) || InfoOf(point.step).event != event || point.n != n) continue;
    // The enum order decides, not the order in points_: with both on record 4, MidEcho wins over
    // AfterEcho.
    if (!due || point.step < due->step) due = point;
  }
  return due;
}

std::optional<PowerCutPoint> PowerCutPlan::onRecordChars(std::size_t chars) const {
  // The counter holds records already counted, so after two of them this looks for points with n
  // 3. It changes nothing; the caller still has to count the record through onEvent.
  const uint32_t next = counts_[static_cast<std::size_t>(HostEvent::Record)] + 1;
  for (const auto& point : points_) {
    if (point.n != next) continue;
    if (point.step == PowerStep::BeforeRecord && chars == 1) return point;
    if (point.step == PowerStep::RecordByte && chars == point.byte) return point;
  }
  return std::nullopt;
}

}  // namespace vek::sim
