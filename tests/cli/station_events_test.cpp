// The station's events as lines and JSON objects: the words of each, outside text made
// visible, and the summary's sums.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/station_events.h"

namespace vek::cli {
namespace {

using Kind = StationEvent::Kind;
using std::chrono::milliseconds;

// Tests name these slots by index: 0 is a slot with its fields filled in, 1 one whose label and
// reason carry terminal escapes. The totals are set by hand and are not the slots' sums (9 passed
// in all, 4 of them at B3), so a line built from the wrong counter shows.
StationView TwoSlots() {
  StationView view;
  SlotView b3;
  b3.name = "location:pci-0000:00:14.0-usb-0:1.3:1.0-port0";
  b3.label = "B3";
  b3.serialNumber = "FT1234AB";
  b3.version = "V3.26";
  // Not a whole number of seconds, so that rounding shows: 37.6 s is worded as 38 s and is 38 in
  // the JSON.
  b3.took = milliseconds(37600);
  b3.reason = "no answer";
  b3.passed = 4;
  b3.failed = 3;
  b3.suspect = true;
  SlotView evil;
  evil.name = "/dev/ttyUSB9";
  evil.label = "E\x1b[2J";
  evil.reason = "echo\x1b]0;title\x07";
  view.slots = {b3, evil};
  view.passed = 9;
  view.failed = 3;
  // With 12 units finished, 125 s gives 12 * 3600 / 125 = 345.6, the 346 units per hour of the
  // summary: failed units count towards the rate.
  view.elapsed = milliseconds(125000);
  return view;
}

// An event is its kind, slot index and unit number. Index -1 stands for the station as a whole; an
// index past the view's slots, 5 here, must give an empty line and not a read out of range.
TEST(StationEvents, LinesSayWhatHappenedToWhichSlot) {
  const StationView view = TwoSlots();
  const struct {
    StationEvent event;
    const char* line;
  } cases[] = {
      {{Kind::AdapterArrived, 0, 0}, "slot B3: adapter connected (serial number FT1234AB)"},
      {{Kind::AdapterRemoved, 0, 7}, "slot B3: adapter removed"},
      {{Kind::UnitStarted, 0, 7}, "slot B3: unit 7 updating"},
      {{Kind::UnitPassed, 0, 7}, "slot B3: unit 7 passed V3.26 in 38 s"},
      {{Kind::UnitFailed, 0, 7}, "slot B3: unit 7 failed: no answer after 38 s"},
      {{Kind::SlotSuspect, 0, 7}, "slot B3: 3 failures in a row \u2014 check its cable and hub port"},
      {{Kind::UnitGone, 0, 7}, "slot B3: unit 7 taken away, waiting for the next"},
      {{Kind::UnitFailed, 1, 2}, "slot E\\x1b[2J: unit 2 failed: echo\\x1b]0;title\\x07 after 0 s"},
      {{Kind::ExpectReached, -1, 0}, "9 units passed as expected: no new units, the running updates finish"},
      {{Kind::UnitStarted, 5, 1}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EventLine(c.event, view, 3), c.line);
}

TEST(StationEvents, JsonNamesTheSlotAsGivenAndItsLabel) {
  const StationView view = TwoSlots();
  const nlohmann::json passed = nlohmann::json::parse(EventJson({Kind::UnitPassed, 0, 7}, view, 3));
  EXPECT_EQ(passed["event"], "passed");
  EXPECT_EQ(passed["slot"], "location:pci-0000:00:14.0-usb-0:1.3:1.0-port0");
  EXPECT_EQ(passed["slot_label"], "B3");
  EXPECT_EQ(passed["unit"], 7);
  EXPECT_EQ(passed["version"], "V3.26");
  EXPECT_EQ(passed["seconds"], 38);
  const nlohmann::json stop = nlohmann::json::parse(EventJson({Kind::Stopping, -1, 0}, view, 3));
  EXPECT_EQ(stop["event"], "stopping");
  EXPECT_FALSE(stop.contains("slot"));
  const std::string evil = EventJson({Kind::UnitFailed, 1, 2}, view, 3);
  // Checked on the raw text, before parsing: the parser turns the JSON escape back into the real
  // byte, so the next check finds the reason unchanged.
  EXPECT_EQ(evil.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
  EXPECT_EQ(nlohmann::json::parse(evil)["reason"], "echo\x1b]0;title\x07");
}

// Of the one schema of --json: each object says its kind and when it was said, in UTC.
TEST(StationEvents, JsonObjectsCarryTheSchemaTheirTypeAndTheirTime) {
  const StationView view = TwoSlots();
  // Five milliseconds show the padding: the fraction must read .005, not .5.
  const auto at = std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + std::chrono::hours(19) + milliseconds(5);
  for (const std::string& line : {EventJson({Kind::UnitPassed, 0, 7}, view, 3, at),
                                  EventJson({Kind::Cancelling, -1, 0}, view, 3, at), SummaryJson(view, 0, at)}) {
    SCOPED_TRACE(line);
    const nlohmann::json j = nlohmann::json::parse(line);
    // value() with a default makes a missing key fail the comparison; operator[] on a const object
    // requires the key to exist.
    EXPECT_EQ(j.value("schema", 0), 1);
    EXPECT_EQ(j.value("time", ""), "2027-01-02T19:00:00.005Z");
    EXPECT_EQ(j.value("type", ""), j.contains("summary") ? "station_summary" : "station");
  }
}

TEST(StationEvents, SummaryCountsYieldAndSuspectSlots) {
  const StationView view = TwoSlots();
  // Yield is passed out of finished: 9 / (9 + 3) = 75 %.
  EXPECT_EQ(SummaryLine(view, 0),
            "station ended: 9 passed, 3 failed, yield 75 %, 346 units per hour, 2 min 5 s, exit status 0; suspect: B3");
  const nlohmann::json summary = nlohmann::json::parse(SummaryJson(view, 20));
  EXPECT_EQ(summary["summary"], true);
  EXPECT_EQ(summary["yield_percent"], 75);
  EXPECT_EQ(summary["status"], 20);
  EXPECT_EQ(summary["slots"][0]["suspect"], true);
  EXPECT_EQ(summary["slots"][0]["failed"], 3);
  EXPECT_EQ(summary["slots"][1]["suspect"], false);
  // Nothing finished and no time elapsed: both divisors are zero, and yield and rate must still
  // read 0.
  StationView calm;
  EXPECT_THAT(SummaryLine(calm, 0), ::testing::HasSubstr("0 passed, 0 failed, yield 0 %, 0 units per hour, 0 s"));
  EXPECT_THAT(SummaryLine(calm, 0), ::testing::EndsWith("; no slot suspect"));
}

}  // namespace
}  // namespace vek::cli
