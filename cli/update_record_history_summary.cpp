/*
 * Turns the chosen entries into one count per slot and prints the counts as a table or as JSON
 * lines. SummarizeBySlot groups the entries, judges each by its outcome and returns the rows
 * already sorted; PrintSlotSummaries prints them in the order given. An entry whose outcome is
 * missing or malformed is counted as failed rather than skipped, so passed plus failed is the
 * number of entries read for that slot.
 */
#include "cli/update_record_history_summary.h"

#include <algorithm>
#include <map>

#include "cli/visible_text.h"
#include "ports/port_name_order.h"
#include "station/station_view.h"

namespace vek::cli {

namespace {

// A string field of `object`; empty when it is missing or of another type.
std::string StringField(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference, so the empty object for a missing outcome is static and outlives the call.
// With it Passed is false and FailureReason gives "unknown".
const nlohmann::json& Outcome(const nlohmann::json& entry) {
  static const nlohmann::json kNone = nlohmann::json::object();
  const auto it = entry.find("outcome");
  return it != entry.end() && it->is_object() ? *it : kNone;
}

bool Passed(const nlohmann::json& outcome) {
  const auto status = outcome.find("exit_status");
  // The type is tested before the value is read: a text "0" or a fractional 0.0 is no pass, and
  // get would throw on a text.
  return status != outcome.end() && status->is_number_integer() && status->get<long long>() == 0;
}

// The cause says more than the word where there is one: "busy" or "permission" rather than
// "port-not-opened".
std::string FailureReason(const nlohmann::json& outcome) {
  std::string reason = StringField(outcome, "cause");
  if (reason.empty()) reason = StringField(outcome, "word");
  return reason.empty() ? std::string("unknown") : reason;
}

// Columns are padded by characters, not bytes: a label may be "Prüfplatz 1".
std::size_t Width(const std::string& text) {
  // UTF-8 continuation bytes (10xxxxxx) are not counted: "Prüfplatz 1" is 12 bytes but 11
  // characters.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Padded(const std::string& text, std::size_t width) {
  const std::size_t shown = Width(text);
  // Tested before subtracting, since the widths are unsigned and a text wider than the column
  // would wrap round.
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string FailuresText(const SlotSummary& s) {
  std::string text;
  for (const auto& [reason, count] : s.failures)
    text += (text.empty() ? "" : ", ") + VisibleText(reason) + " " + std::to_string(count);
  return text.empty() ? std::string("-") : text;
}

}  // namespace

std::vector<SlotSummary> SummarizeBySlot(const std::vector<RecordObject>& entries) {
  struct Counts {
    SlotSummary summary;
    std::map<std::string, int> reasons;
  };
  std::map<std::string, Counts> bySlot;
  for (const RecordObject& r : entries) {
    const StationFields station = StationFieldsOf(r.object);
    // A station's slot and a lone run's port share one key space, so equal names fall into one
    // row. Entries with neither gather under the empty name, which the table shows as "-".
    const std::string slot = station.slot ? *station.slot : StringField(r.object, "port");
    Counts& counts = bySlot[slot];
    counts.summary.slot = slot;
    // Entries come oldest first, so the last label seen wins; an entry without one leaves the
    // earlier label standing.
    if (station.slotLabel) counts.summary.label = *station.slotLabel;
    const nlohmann::json& outcome = Outcome(r.object);
    if (Passed(outcome)) {
      ++counts.summary.passed;
    } else {
      ++counts.summary.failed;
      ++counts.reasons[FailureReason(outcome)];
    }
  }
  std::vector<SlotSummary> summaries;
  for (auto& [slot, counts] : bySlot) {
    SlotSummary& s = summaries.emplace_back(std::move(counts.summary));
    // The map yields the reasons by name and the stable sort keeps that order among equal counts:
    // busy 1, no-answer 3, permission 1 becomes no-answer 3, busy 1, permission 1.
    s.failures.assign(counts.reasons.begin(), counts.reasons.end());
    std::stable_sort(s.failures.begin(), s.failures.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  // The map's byte order would put COM10 before COM3.
  std::sort(summaries.begin(), summaries.end(),
            [](const SlotSummary& a, const SlotSummary& b) { return PortNameLess(a.slot, b.slot); });
  return summaries;
}

void PrintSlotSummaries(const std::vector<SlotSummary>& summaries, bool json, std::FILE* out) {
  if (json) {
    for (const SlotSummary& s : summaries) {
      nlohmann::json o = {{"slot", s.slot},
                          {"units", s.passed + s.failed},
                          {"passed", s.passed},
                          {"failed", s.failed},
                          {"yield_percent", YieldPercent(s.passed, s.failed)},
                          {"failures", nlohmann::json::object()}};
      if (!s.label.empty()) o["slot_label"] = s.label;
      // The JSON object orders its keys by name, so the most-frequent-first order is lost here and
      // a reader has to sort by count.
      for (const auto& [reason, count] : s.failures) o["failures"][reason] = count;
      // The texts come from parsed lines: valid UTF-8, which JSON's writer escapes as JSON does.
      std::fprintf(out, "%s\n", TerminalSafeJson(o.dump()).c_str());
    }
    return;
  }
  // Every name is a record's text, which anything may have written: made visible, so that a
  // row stays one line and nothing reaches the terminal as a control.
  const auto shown = [](const std::string& text) { return text.empty() ? std::string("-") : VisibleText(text); };
  // Measured on the escaped texts, which can be longer than the record's own.
  std::size_t slotWidth = Width("Slot"), labelWidth = Width("Label");
  for (const SlotSummary& s : summaries) {
    slotWidth = std::max(slotWidth, Width(shown(s.slot)));
    labelWidth = std::max(labelWidth, Width(shown(s.label)));
  }
  std::fprintf(out, "%s %s %6s %6s %6s %6s  %s\n", Padded("Slot", slotWidth).c_str(),
               Padded("Label", labelWidth).c_str(), "Units", "Passed", "Failed", "Yield", "Failures");
  for (const SlotSummary& s : summaries) {
    const std::string yield = std::to_string(YieldPercent(s.passed, s.failed)) + "%";
    // Slot and label are padded beforehand because printf's own widths count bytes.
    std::fprintf(out, "%s %s %6d %6d %6d %6s  %s\n", Padded(shown(s.slot), slotWidth).c_str(),
                 Padded(shown(s.label), labelWidth).c_str(), s.passed + s.failed, s.passed, s.failed, yield.c_str(),
                 FailuresText(s).c_str());
  }
}

}  // namespace vek::cli
