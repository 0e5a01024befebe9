// The record's entries counted per slot, from lines as the record's reader gives them back:
// whose slot an entry is, when it passed, why it failed, and the order of the slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/update_record_history_summary.h"

namespace vek::cli {
namespace {

using Failures = std::vector<std::pair<std::string, int>>;

std::vector<RecordObject> Entries(const std::vector<nlohmann::json>& objects) {
  std::vector<RecordObject> entries;
  for (const nlohmann::json& o : objects) entries.push_back({entries.size() + 1, o});
  return entries;
}

nlohmann::json Entry(const char* port, int status, const char* word, nlohmann::json more = nlohmann::json::object()) {
  nlohmann::json o = {{"format", 1},
                      {"start", "2026-12-17T08:00:00.000Z"},
                      {"port", port},
                      {"outcome", {{"exit_status", status}, {"word", word}, {"message", ""}}}};
  o.update(more);
  return o;
}

TEST(SlotSummary, CountsEachSlotsUnitsAndTheirFailures) {
  const auto summaries = SummarizeBySlot(Entries({
      Entry("/dev/ttyUSB0", 0, "updated", {{"slot", "location:1-2.4"}, {"slot_label", "4"}, {"unit", 1}}),
      Entry("/dev/ttyUSB1", 30, "no-answer", {{"slot", "location:1-2.4"}, {"slot_label", "4"}, {"unit", 2}}),
      // The adapter came back as another device: the same slot all the same.
      Entry("/dev/ttyUSB7", 44, "echo-differed", {{"slot", "location:1-2.4"}, {"slot_label", "4"}, {"unit", 3}}),
      Entry("/dev/ttyUSB7", 30, "no-answer", {{"slot", "location:1-2.4"}, {"slot_label", "4"}, {"unit", 4}}),
      // Outside a station: counted under its port; a port that did not open by its cause.
      Entry("/dev/ttyUSB1", 10, "port-not-opened", {{"outcome", {{"exit_status", 10}, {"word", "port-not-opened"},
                                                                 {"cause", "busy"}}}}),
      Entry("/dev/ttyUSB1", 0, "image-fits"),
      Entry("/dev/ttyUSB1", 20, "cancelled"),
  }));
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].slot, "/dev/ttyUSB1");
  EXPECT_EQ(summaries[0].label, "");
  EXPECT_EQ(summaries[0].passed, 1);
  EXPECT_EQ(summaries[0].failed, 2);
  EXPECT_EQ(summaries[0].failures, (Failures{{"busy", 1}, {"cancelled", 1}}));
  EXPECT_EQ(summaries[1].slot, "location:1-2.4");
  EXPECT_EQ(summaries[1].label, "4");
  EXPECT_EQ(summaries[1].passed, 1);
  EXPECT_EQ(summaries[1].failed, 3);
  EXPECT_EQ(summaries[1].failures, (Failures{{"no-answer", 2}, {"echo-differed", 1}}));
}

// What another writer may have left: a unit counts as passed only with exit status 0 as a
// number, and a slot that cannot be read leaves the entry under its port.
TEST(SlotSummary, AnEntryWithFieldsItCannotTakeStillCounts) {
  const struct {
    const char* name;
    nlohmann::json entry;
    const char* slot;
    bool passed;
    const char* reason;
  } cases[] = {
      {"no outcome", {{"port", "COM3"}}, "COM3", false, "unknown"},
      {"an outcome that is no object", {{"port", "COM3"}, {"outcome", 0}}, "COM3", false, "unknown"},
      {"exit status as text", Entry("COM3", 0, "updated", {{"outcome", {{"exit_status", "0"}, {"word", "updated"}}}}),
       "COM3", false, "updated"},
      {"exit status not whole", Entry("COM3", 0, "x", {{"outcome", {{"exit_status", 0.5}}}}), "COM3", false,
       "unknown"},
      {"a word of another type", Entry("COM3", 30, "x", {{"outcome", {{"exit_status", 30}, {"word", 30}}}}), "COM3",
       false, "unknown"},
      {"a slot of another type", Entry("COM3", 0, "updated", {{"slot", 9}}), "COM3", true, nullptr},
      {"an empty slot", Entry("COM3", 0, "updated", {{"slot", ""}}), "COM3", true, nullptr},
      {"a slot longer than any", Entry("COM3", 0, "updated", {{"slot", std::string(kMaxSlotName + 1, 's')}}), "COM3",
       true, nullptr},
      {"no port either", {{"outcome", {{"exit_status", 0}}}}, "", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summaries = SummarizeBySlot(Entries({c.entry}));
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].slot, c.slot);
    EXPECT_EQ(summaries[0].passed, c.passed ? 1 : 0);
    EXPECT_EQ(summaries[0].failed, c.passed ? 0 : 1);
    EXPECT_EQ(summaries[0].failures, c.reason ? (Failures{{c.reason, 1}}) : Failures{});
  }
}

TEST(SlotSummary, SlotsComeInTheOrderAPersonCountsThem) {
  std::vector<nlohmann::json> objects;
  for (const char* slot : {"/dev/ttyUSB10", "COM10", "/dev/ttyUSB2", "COM9", "/dev/ttyACM0", "/dev/ttyUSB1"})
    objects.push_back(Entry(slot, 0, "updated", {{"slot", slot}}));
  std::vector<std::string> order;
  for (const SlotSummary& s : SummarizeBySlot(Entries(objects))) order.push_back(s.slot);
  EXPECT_EQ(order, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10", "COM9",
                                             "COM10"}));
}

TEST(SlotSummary, TheLatestLabelOfASlotIsShown) {
  // Entries come oldest first: a slot relabelled between two station runs shows its new name.
  const auto summaries = SummarizeBySlot(Entries({
      Entry("COM3", 0, "updated", {{"slot", "COM3"}, {"slot_label", "old"}}),
      Entry("COM3", 0, "updated", {{"slot", "COM3"}, {"slot_label", "A1"}}),
      Entry("COM3", 0, "updated", {{"slot", "COM3"}}),
  }));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].label, "A1");
  EXPECT_EQ(summaries[0].passed, 3);
}

}  // namespace
}  // namespace vek::cli
