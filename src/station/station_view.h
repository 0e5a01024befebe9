// What a production station shows, whatever shows it: one row per slot and the totals. The
// station core keeps it up to date; a face (the terminal's table, its one-line events, a
// window) only draws it, so the sums below are made here, once.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vek {

enum class SlotState {
  Waiting,   // no unit, or a unit that has not answered yet
  Updating,  // a unit's update runs
  Passed,    // the unit passed and is still connected; the slot waits for it to go
  Failed,    // the unit failed and is still connected; it is updated again only when asked (key r)
  Removed,   // the slot's adapter is not there
};

struct SlotView {
  std::string name;          // as given: a device path, serial:..., location:...
  std::string label;         // the short name shown
  std::string serialNumber;  // the adapter's, when it tells one
  SlotState state = SlotState::Waiting;
  int percent = 0;           // Updating: the programming's progress
  int recordsSent = 0;       // Updating: records sent so far, of recordTotal
  int recordTotal = 0;
  std::string version;       // Passed: "V3.26", or "already V3.26" for a unit left as it was
  std::chrono::milliseconds took{0};  // Passed, Failed: how long the unit's run took
  std::string reason;        // Failed: the reason's words ("no answer", "echo differs", ...)
  int passed = 0;            // units of this slot in this station run
  int failed = 0;
  bool suspect = false;      // its last units all failed: its cable or hub port is doubtful
};

struct StationView {
  std::vector<SlotView> slots;
  int passed = 0;
  int failed = 0;
  std::chrono::milliseconds elapsed{0};
  bool stopping = false;  // the first stop came: no new units, running ones finish
};

// A unit's update begins on the row: what the last unit left there goes.
inline void ShowUpdating(SlotView& row) {
  row.state = SlotState::Updating;
  row.percent = 0;
  row.recordsSent = 0;
  row.recordTotal = 0;
  row.version.clear();
  row.reason.clear();
  row.took = std::chrono::milliseconds{0};
}

// Passed units in percent of the units that ended; 0 before any ended.
inline int YieldPercent(int passed, int failed) {
  const int ended = passed + failed;
  return ended == 0 ? 0 : (passed * 100 + ended / 2) / ended;
}

// Units ended per hour over `elapsed`; 0 before a second has passed.
inline int UnitsPerHour(int passed, int failed, std::chrono::milliseconds elapsed) {
  const auto ms = elapsed.count();
  if (ms < 1000) return 0;
  return static_cast<int>((static_cast<long long>(passed + failed) * 3'600'000 + ms / 2) / ms);
}

}  // namespace vek
