#include "cli/station_events.h"

#include <nlohmann/json.hpp>

#include "cli/json_objects.h"
#include "cli/visible_text.h"

namespace vek::cli {

namespace {

using Kind = StationEvent::Kind;

long long Seconds(std::chrono::milliseconds took) { return (took.count() + 500) / 1000; }

std::string Elapsed(std::chrono::milliseconds elapsed) {
  const long long s = Seconds(elapsed);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

const char* EventWord(Kind kind) {
  switch (kind) {
    case Kind::AdapterArrived: return "arrived";
    case Kind::AdapterRemoved: return "removed";
    case Kind::UnitStarted: return "updating";
    case Kind::UnitPassed: return "passed";
    case Kind::UnitAlreadyCurrent: return "already-current";
    case Kind::UnitFailed: return "failed";
    case Kind::UnitGone: return "unit-gone";
    case Kind::SlotSuspect: return "suspect";
    case Kind::Stopping: return "stopping";
    case Kind::Cancelling: return "cancelling";
    case Kind::ExpectReached: return "expected-count-passed";
  }
  return "?";
}

const SlotView* RowOf(const StationEvent& event, const StationView& view) {
  if (event.slot < 0 || static_cast<size_t>(event.slot) >= view.slots.size()) return nullptr;
  return &view.slots[static_cast<size_t>(event.slot)];
}

std::string SuspectList(const StationView& view) {
  std::string list;
  for (const SlotView& row : view.slots)
    if (row.suspect) list += (list.empty() ? "" : ", ") + VisibleText(row.label);
  return list;
}

}  // namespace

std::string EventLine(const StationEvent& event, const StationView& view, int suspectAfter) {
  switch (event.kind) {
    case Kind::Stopping:
      return "stopping: no new units, the running updates finish (stop once more to cancel them)";
    case Kind::Cancelling:
      return "cancelling the running updates (each logger is left in its bootloader, where the next run finds it)";
    case Kind::ExpectReached:
      return std::to_string(view.passed) + " units passed as expected: no new units, the running updates finish";
    default:
      break;
  }
  const SlotView* row = RowOf(event, view);
  if (row == nullptr) return {};
  const std::string slot = "slot " + VisibleText(row->label) + ": ";
  const std::string unit = "unit " + std::to_string(event.unit);
  switch (event.kind) {
    case Kind::AdapterArrived:
      return slot + "adapter connected" +
             (row->serialNumber.empty() ? std::string() : " (serial number " + VisibleText(row->serialNumber) + ")");
    case Kind::AdapterRemoved: return slot + "adapter removed";
    case Kind::UnitStarted: return slot + unit + " updating";
    case Kind::UnitPassed:
      return slot + unit + " passed " + VisibleText(row->version) + " in " + std::to_string(Seconds(row->took)) + " s";
    case Kind::UnitAlreadyCurrent: return slot + unit + " passed, " + VisibleText(row->version) + ", left as it was";
    case Kind::UnitFailed:
      return slot + unit + " failed: " + VisibleText(row->reason) + " after " + std::to_string(Seconds(row->took)) +
             " s";
    case Kind::UnitGone: return slot + unit + " taken away, waiting for the next";
    case Kind::SlotSuspect:
      return slot + std::to_string(suspectAfter) + " failures in a row \u2014 check its cable and hub port";
    default: return {};
  }
}

std::string EventJson(const StationEvent& event, const StationView& view, int suspectAfter,
                      std::chrono::system_clock::time_point at) {
  nlohmann::json j = JsonObject("station", at);
  j["event"] = EventWord(event.kind);
  if (const SlotView* row = RowOf(event, view)) {
    j["slot"] = row->name;
    j["slot_label"] = row->label;
    if (event.unit > 0) j["unit"] = event.unit;
    if (!row->serialNumber.empty()) j["serial_number"] = row->serialNumber;
    switch (event.kind) {
      case Kind::UnitPassed:
      case Kind::UnitAlreadyCurrent:
        j["version"] = row->version;
        j["seconds"] = Seconds(row->took);
        break;
      case Kind::UnitFailed:
        j["reason"] = row->reason;
        j["seconds"] = Seconds(row->took);
        break;
      case Kind::SlotSuspect:
        j["failures_in_a_row"] = suspectAfter;
        break;
      default:
        break;
    }
  }
  j["text"] = EventLine(event, view, suspectAfter);
  return JsonLine(j);
}

std::string SummaryLine(const StationView& view, int status) {
  std::string line = "station ended: " + std::to_string(view.passed) + " passed, " + std::to_string(view.failed) +
                     " failed, yield " + std::to_string(YieldPercent(view.passed, view.failed)) + " %, " +
                     std::to_string(UnitsPerHour(view.passed, view.failed, view.elapsed)) + " units per hour, " +
                     Elapsed(view.elapsed) + ", exit status " + std::to_string(status);
  const std::string suspect = SuspectList(view);
  line += suspect.empty() ? "; no slot suspect" : "; suspect: " + suspect;
  return line;
}

std::string SummaryJson(const StationView& view, int status, std::chrono::system_clock::time_point at) {
  nlohmann::json j = JsonObject("station_summary", at);
  j["summary"] = true;
  j["passed"] = view.passed;
  j["failed"] = view.failed;
  j["yield_percent"] = YieldPercent(view.passed, view.failed);
  j["units_per_hour"] = UnitsPerHour(view.passed, view.failed, view.elapsed);
  j["elapsed_seconds"] = Seconds(view.elapsed);
  j["status"] = status;
  nlohmann::json slots = nlohmann::json::array();
  for (const SlotView& row : view.slots)
    slots.push_back({{"slot", row.name}, {"slot_label", row.label}, {"passed", row.passed}, {"failed", row.failed},
                     {"suspect", row.suspect}});
  j["slots"] = slots;
  return JsonLine(j);
}

}  // namespace vek::cli
