// A unit's child as its row: sequences of the events `vek720-update --port P --json` prints,
// each ending in the row a table must show, and input that must leave the row alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "station/unit_progress.h"

namespace vek {
namespace {

// The lines as the child prints them (time stamps and facts left as they come).
const std::string kStart =
    R"({"code":null,"port":"A","text":"Start at serial port \"/dev/ttyUSB0\"","time":"10-00-00","value":null,)"
    R"("adapter":{"device":"/dev/ttyUSB0","serial_number":"FT1234AB","vendor_id":"0403"}})";
const std::string kStartNoAdapter = R"({"code":null,"text":"Start at serial port \"/tmp/x\"","value":null})";
const std::string kClass = R"({"code":20,"text":"Class 26133 [VEK720]","value":26133})";
const std::string kImage = R"({"code":26,"text":"Update VEK720 V3.26 BL3.0","value":0})";
const std::string kProgress42 = R"({"code":1,"text":"Progress 42%","value":42,"records_sent":512,"record_total":1216})";
const std::string kProgress7Bare = R"({"code":1,"text":"Progress 7%","value":7})";
const std::string kSuccess = R"({"code":0,"text":"Update VEK720 V3.26 succesfully completed.","value":0})";
const std::string kRepeat = R"({"code":13,"text":"Repeat update because communication error!","value":0})";
const std::string kEcho = R"({"code":10,"text":"Repeat because programming error!","value":44})";
const std::string kCancelled = R"({"code":10,"text":"Process cancelled!","value":20})";
const std::string kFatal = R"({"code":10,"text":"Fatal Exception has occurred!","value":0})";
const std::string kNoDevice =
    R"({"cause":"no-such-device","code":10,"hint":"there is no device","text":"Aborted because serial port \"x\" is not ready!","value":10})";
const std::string kBusy = R"({"cause":"busy","code":10,"hint":"held by minicom","text":"Aborted","value":10})";
const std::string kPortOther = R"({"cause":"other","code":10,"hint":"...","text":"Aborted","value":10})";
const std::string kPortNoCause = R"({"code":10,"text":"Aborted","value":10})";

struct Row {
  SlotState state;
  int percent;
  int recordsSent;
  int recordTotal;
  std::string version;
  std::string reason;
  std::string serialNumber;
};

void ExpectRow(const SlotView& got, const Row& want, const std::string& what) {
  EXPECT_EQ(got.state, want.state) << what;
  EXPECT_EQ(got.percent, want.percent) << what;
  EXPECT_EQ(got.recordsSent, want.recordsSent) << what;
  EXPECT_EQ(got.recordTotal, want.recordTotal) << what;
  EXPECT_EQ(got.version, want.version) << what;
  EXPECT_EQ(got.reason, want.reason) << what;
  EXPECT_EQ(got.serialNumber, want.serialNumber) << what;
}

SlotView Feed(const std::vector<std::string>& lines) {
  SlotView row;
  row.label = "A";
  for (const std::string& line : lines) ApplyUnitEvent(nlohmann::json::parse(line, nullptr, false), row);
  return row;
}

TEST(UnitProgressTest, EventSequencesEndInTheRowsATableShows) {
  using S = SlotState;
  const struct {
    const char* what;
    std::vector<std::string> lines;
    Row row;
  } cases[] = {
      {"nothing yet", {}, {S::Waiting, 0, 0, 0, "", "", ""}},
      {"started: updating at 0 %, the adapter's serial number taken", {kStart}, {S::Updating, 0, 0, 0, "", "", "FT1234AB"}},
      {"the logger's facts change nothing shown", {kStart, kClass}, {S::Updating, 0, 0, 0, "", "", "FT1234AB"}},
      {"programming with records told", {kStart, kImage, kProgress42}, {S::Updating, 42, 512, 1216, "V3.26", "", "FT1234AB"}},
      {"progress without records leaves them 0", {kStartNoAdapter, kImage, kProgress7Bare}, {S::Updating, 7, 0, 0, "V3.26", "", ""}},
      {"a pass", {kStart, kClass, kImage, kProgress42, kSuccess}, {S::Passed, 100, 1216, 1216, "V3.26", "", "FT1234AB"}},
      {"a pass whose image line was not seen takes the version from the end", {kStart, kSuccess},
       {S::Passed, 100, 0, 0, "V3.26", "", "FT1234AB"}},
      {"lost contact", {kStart, kClass, kRepeat}, {S::Failed, 0, 0, 0, "", "no answer", "FT1234AB"}},
      {"a repeat after lost contact starts the row again", {kStart, kImage, kProgress42, kRepeat, kStartNoAdapter},
       {S::Updating, 0, 0, 0, "", "", "FT1234AB"}},
      {"a repeat that passes", {kStart, kRepeat, kStart, kImage, kProgress42, kSuccess},
       {S::Passed, 100, 1216, 1216, "V3.26", "", "FT1234AB"}},
      {"an echo that differs", {kStart, kImage, kProgress42, kEcho}, {S::Failed, 42, 512, 1216, "V3.26", "echo differs", "FT1234AB"}},
      {"cancelled", {kStart, kImage, kCancelled}, {S::Failed, 0, 0, 0, "V3.26", "cancelled", "FT1234AB"}},
      {"a fatal error", {kStart, kFatal}, {S::Failed, 0, 0, 0, "", "fatal error", "FT1234AB"}},
      {"no such device: the cause's words", {kStartNoAdapter, kNoDevice}, {S::Failed, 0, 0, 0, "", "no such device", ""}},
      {"a busy port: the cause's words", {kStartNoAdapter, kBusy}, {S::Failed, 0, 0, 0, "", "port busy", ""}},
      {"a cause that says no more: the code's words", {kStartNoAdapter, kPortOther}, {S::Failed, 0, 0, 0, "", "port not ready", ""}},
      {"no cause: the code's words", {kStartNoAdapter, kPortNoCause}, {S::Failed, 0, 0, 0, "", "port not ready", ""}},
  };
  for (const auto& c : cases) ExpectRow(Feed(c.lines), c.row, c.what);
}

TEST(UnitProgressTest, BadOrUnexpectedInputLeavesTheRowAsItWas) {
  const std::string longText(2000, 'x');
  const std::string longSerial(200, 'S');
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"not JSON", "Progress 50%"},
      {"cut short", R"({"code":0,"text":"Update VEK720 V3.26)"},
      {"an array", R"([0,0,"done"])"},
      {"a string", R"("passed")"},
      {"a number", "0"},
      {"no code", R"({"text":"Update VEK720 V3.26 succesfully completed.","value":0})"},
      {"a code that is a string", R"({"code":"0","text":"done","value":0})"},
      {"a code that is a fraction", R"({"code":0.5,"value":0})"},
      {"a code beyond 32 bits", R"({"code":4294967296,"value":0})"},
      {"progress as a string", R"({"code":1,"text":"Progress 60%","value":"60"})"},
      {"progress beyond 100", R"({"code":1,"value":150})"},
      {"progress below 0", R"({"code":1,"value":-1})"},
      {"progress without a value", R"({"code":1,"text":"Progress"})"},
      {"more records sent than there are", R"({"code":1,"value":60,"records_sent":2000,"record_total":1216})"},
      {"records sent without the total", R"({"code":1,"value":60,"records_sent":600})"},
      {"a negative record total", R"({"code":1,"value":60,"records_sent":0,"record_total":-5})"},
      {"a value beyond 64 bits", R"({"code":10,"value":18446744073709551615})"},
      {"an error without a value", R"({"code":10,"text":"Aborted"})"},
      {"a text that is no string", R"({"code":0,"text":["V9.99"],"value":0})"},
      {"a success with an over-long text", R"({"code":0,"text":")" + longText + R"(","value":0})"},
      {"a cause that is no string", R"({"cause":7,"code":10,"value":10})"},
      {"an adapter that is no object", R"({"code":0,"value":0,"adapter":"FT1"})"},
      {"a serial number that is no string", R"({"code":0,"value":0,"adapter":{"serial_number":12}})"},
      {"an over-long serial number", R"({"code":0,"value":0,"adapter":{"serial_number":")" + longSerial + R"("}})"},
  };
  const Row before{SlotState::Updating, 42, 512, 1216, "V3.26", "", "FT1234AB"};
  for (const auto& c : cases) {
    SlotView row = Feed({kStart, kImage, kProgress42});
    ASSERT_NO_THROW(ApplyUnitEvent(nlohmann::json::parse(c.line, nullptr, false), row)) << c.what;
    ExpectRow(row, before, c.what);
  }
  // A code this row knows nothing of is no fault: it passes, and changes nothing.
  SlotView row = Feed({kStart, kImage, kProgress42, R"({"code":99,"value":5,"text":"?"})"});
  ExpectRow(row, before, "an unknown code");
}

TEST(UnitProgressTest, TheExitStatusEndsARowTheEventsLeftOpen) {
  using S = SlotState;
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int exitStatus;
    S state;
    std::string reason;
  } cases[] = {
      {"a child killed while updating", {kStart, kProgress42}, 1, S::Failed, "failed"},
      {"lost contact, repeats used up", {kStart, kRepeat}, 30, S::Failed, "no answer"},
      {"a repeat was started, then the child was stopped", {kStart, kRepeat, kStart}, 20, S::Failed, "cancelled"},
      {"a child that never printed", {}, 2, S::Failed, "refused to start"},
      {"the cause's words stay", {kStartNoAdapter, kNoDevice}, 10, S::Failed, "no such device"},
      {"a pass stays", {kStart, kSuccess}, 0, S::Passed, ""},
      {"a pass the events did not tell", {kStart, kProgress42}, 0, S::Passed, ""},
      {"a pass the exit status belies", {kStart, kSuccess}, 1, S::Failed, "failed"},
  };
  for (const auto& c : cases) {
    SlotView row = Feed(c.lines);
    ApplyUnitExit(c.exitStatus, row);
    EXPECT_EQ(row.state, c.state) << c.what;
    EXPECT_EQ(row.reason, c.reason) << c.what;
  }
}

TEST(UnitProgressTest, ReasonWordsNameTheExitStatusesScriptsSee) {
  const struct {
    int code;
    const char* words;
  } cases[] = {{10, "port not ready"}, {11, "port error"}, {20, "cancelled"}, {30, "no answer"},
               {44, "echo differs"},   {47, "no image fits"}, {1, "failed"}, {12345, "failed"}};
  for (const auto& c : cases) EXPECT_STREQ(ReasonWords(c.code), c.words) << c.code;
}

}  // namespace
}  // namespace vek
