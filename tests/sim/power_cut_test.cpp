// Power cuts: where they strike, what is lost with them, and what the logger boots into.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "logger_fixture.h"
#include "power_cut.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::DataLine;
using testing::Frame;
using testing::InBootloader;
using testing::kIdentify;
using testing::kWake;
using testing::Text;

// A point is a step, a count and a character position. The position is 0 except for record-byte,
// and a count left out of the text is read as 1.
TEST(PowerCutPoint, ReadsEveryStepAndWritesItBack) {
  const struct {
    const char* text;
    PowerCutPoint point;
  } cases[] = {
      {"before-wake", {PowerStep::BeforeWake, 1, 0}},
      {"after-identify:2", {PowerStep::AfterIdentify, 2, 0}},
      {"after-enter-bootloader", {PowerStep::AfterEnterBootloader, 1, 0}},
      {"after-info", {PowerStep::AfterInfo, 1, 0}},
      {"after-flash-read", {PowerStep::AfterFlashRead, 1, 0}},
      {"after-program-start:3", {PowerStep::AfterProgramStart, 3, 0}},
      {"before-record:1", {PowerStep::BeforeRecord, 1, 0}},
      {"record-byte:17:138", {PowerStep::RecordByte, 17, 138}},
      {"mid-echo:1215", {PowerStep::MidEcho, 1215, 0}},
      {"after-echo:4", {PowerStep::AfterEcho, 4, 0}},
      {"after-vector", {PowerStep::AfterVector, 1, 0}},
      {"after-exit", {PowerStep::AfterExit, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePowerCut(c.text), c.point) << c.text;
    // The name comes back in its shortest form only where the count may be left out: {BeforeWake,
    // 1} gives "before-wake", but {BeforeRecord, 1} keeps its ":1".
    EXPECT_EQ(PowerCutName(c.point), c.text);
  }
  EXPECT_EQ(ParsePowerCut("after-identify:1"), ParsePowerCut("after-identify"));

  // Steps within records need their count, and counts start at 1. A line with 64 data bytes has 1
  // + 2 * (1 + 2 + 1 + 64 + 1) = 139 characters, so 138 is the last position that still cuts it
  // short, and 139 is refused.
  for (const char* bad : {"", "after-echo", "before-record", "record-byte:3", "record-byte:3:0", "record-byte:3:139",
                          "record-byte:0:5", "after-echo:0", "after-echo:-1", "after-echo:1x", "after-echo:1:2",
                          "after-vector:1:1", "after-identify:", "mid-echo:", "after-everything", "AFTER-EXIT"}) {
    EXPECT_FALSE(ParsePowerCut(bad)) << bad;
  }
}

TEST(PowerCutPlan, CountsEachEventAndRecordsCutOffHalfWay) {
  // The points are deliberately not in the order in which they strike, so the plan can't just work
  // through its list from the front.
  PowerCutPlan plan({*ParsePowerCut("after-identify:2"), *ParsePowerCut("record-byte:2:40"),
                     *ParsePowerCut("before-record:3"), *ParsePowerCut("after-echo:3"), *ParsePowerCut("mid-echo:3")});
  EXPECT_FALSE(plan.onEvent(HostEvent::Identify));
  EXPECT_FALSE(plan.onEvent(HostEvent::Wake)) << "events count apart";
  EXPECT_EQ(plan.onEvent(HostEvent::Identify), ParsePowerCut("after-identify:2"));
  // A point strikes once: the third Identify passes, as only the second was named.
  EXPECT_FALSE(plan.onEvent(HostEvent::Identify));

  EXPECT_FALSE(plan.onRecordChars(40)) << "record 1 is next";
  EXPECT_FALSE(plan.onEvent(HostEvent::Record));
  // The Record event above closed record 1, so these characters belong to record 2, and 39 is one
  // short of the point.
  EXPECT_FALSE(plan.onRecordChars(39));
  EXPECT_EQ(plan.onRecordChars(40), ParsePowerCut("record-byte:2:40"));
  EXPECT_FALSE(plan.onEvent(HostEvent::Record)) << "the record cut at byte 40 counts as the second";
  EXPECT_EQ(plan.onRecordChars(1), ParsePowerCut("before-record:3"));
  // Both after-echo:3 and mid-echo:3 name this record. after-echo was listed first, yet mid-echo
  // is returned, because it comes earlier within the record.
  EXPECT_EQ(plan.onEvent(HostEvent::Record), ParsePowerCut("mid-echo:3")) << "the earlier point of one record wins";
}

// A conversation as the updater holds it with a logger that runs its application, and where
// each cut point strikes in it.
class PowerCutTest : public testing::LoggerFixture {
 protected:
  static constexpr auto kBoot = 300ms;

  // Each cut must be a text that ParsePowerCut accepts, since its result is dereferenced
  // unchecked.
  void startWith(std::vector<std::string> cuts, const LoggerConfig& config = LoggerConfig{}) {
    FaultSettings faults;
    for (const auto& cut : cuts) faults.powerCuts.push_back(*ParsePowerCut(cut));
    faults.bootTime = kBoot;
    start(config, faults);
  }

  // The two fields are independent: a message can be answered, in whole or in part, and still end
  // in a cut.
  struct Reply {
    std::string sent;  // what went on the line
    bool cut = false;
  };
  Reply send(const std::vector<uint8_t>& message) {
    Reply reply;
    // Goes through all actions the message caused and doesn't stop at the cut, so the text sent is
    // complete wherever the cut stands among them.
    for (const auto& action : host->send(message)) {
      if (action.kind == SimAction::Kind::PowerCut) reply.cut = true;
      if (action.kind == SimAction::Kind::Send) reply.sent += Text(action.bytes);
    }
    return reply;
  }
  bool traced(const std::string& line) const { return std::find(trace.begin(), trace.end(), line) != trace.end(); }
  // Blocks are 64 bytes long, so block 0x0201 is looked up at address 0x8040.
  bool programmed(uint16_t block) const { return sim->model().flash().isProgrammed(uint32_t{block} * 64); }

  // The order is part of the test: the cases below name messages by their index here, so one added
  // or moved shifts them. Identify comes at 2, 4 and 12 and the data records at 8, 9 and 10, which
  // is what the counts in the cut texts refer to.
  static std::vector<std::vector<uint8_t>> Conversation() {
    const auto guard = protocol::kEnterBootloaderGuard;
    return {kWake,
            kWake,
            kIdentify,
            Frame(0x82, {guard.arg1, 0, guard.arg3, guard.arg4, 0, 0}),
            kIdentify,
            Bytes(":0100000520DA"),  // info
            Bytes(":01006005306A"),  // flash read
            Bytes(":0100000531C9"),  // programming start
            Bytes(DataLine(0x0200)),
            Bytes(DataLine(0x0201)),
            Bytes(DataLine(protocol::kVectorBlock)),
            Bytes(":0100000533C7"),  // exit
            kIdentify};
  }
};

TEST_F(PowerCutTest, EachPointStrikesItsMessageAndTheLoggerBootsByItsVectors) {
  // How much of the answer gets out before the power goes. The boot mode follows from the flash:
  // from the programming start until the vector block is written the logger can only come up in
  // its bootloader. With mid-echo:3 it already boots the application, because the vector is
  // programmed before its echo is sent.
  enum class Out { None, Half, Whole };
  const struct {
    const char* cut;
    std::size_t message;  // index in Conversation()
    Out answer;           // of that message
    const char* bootsInto;
  } cases[] = {
      {"before-wake", 0, Out::None, "mode app"},
      {"before-wake:2", 1, Out::None, "mode app"},
      {"after-identify", 2, Out::Whole, "mode app"},
      {"after-enter-bootloader", 3, Out::None, "mode app"},
      {"after-identify:2", 4, Out::Whole, "mode app"},
      {"after-info", 5, Out::Whole, "mode app"},
      {"after-flash-read", 6, Out::Whole, "mode app"},
      {"after-program-start", 7, Out::Whole, "mode bootloader BL3"},
      {"before-record:1", 8, Out::None, "mode bootloader BL3"},
      {"record-byte:2:5", 9, Out::None, "mode bootloader BL3"},
      {"record-byte:2:120", 9, Out::None, "mode bootloader BL3"},
      {"mid-echo:2", 9, Out::Half, "mode bootloader BL3"},
      {"after-echo:2", 9, Out::Whole, "mode bootloader BL3"},
      {"mid-echo:3", 10, Out::Half, "mode app"},
      {"after-vector", 10, Out::Whole, "mode app"},
      {"after-exit", 11, Out::None, "mode app"},
      {"after-identify:3", 12, Out::Whole, "mode app"},
  };
  const auto conversation = Conversation();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    startWith({c.cut});
    std::size_t i = 0;
    Reply reply;
    // Stops at the first cut, leaving i at the message that caused it. Without a cut i ends as
    // conversation.size(), which matches no case, so the assertion fails before conversation[i] is
    // used.
    for (; i < conversation.size(); ++i) {
      reply = send(conversation[i]);
      if (reply.cut) break;
    }
    ASSERT_EQ(i, c.message) << "cut at the wrong message";
    // Only the data records at 8 to 10 are echoed as they came, so only they have a half to
    // compare: 139 / 2 gives the first 69 characters.
    const std::size_t whole = c.message == 8 || c.message == 9 || c.message == 10 ? DataLine(0).size() : 0;
    switch (c.answer) {
      case Out::None: EXPECT_EQ(reply.sent, ""); break;
      case Out::Half: EXPECT_EQ(reply.sent, Text(conversation[i]).substr(0, whole / 2)); break;
      case Out::Whole: EXPECT_FALSE(reply.sent.empty()); break;
    }
    EXPECT_EQ(mode(), LoggerMode::Off);
    EXPECT_TRUE(traced("power cut " + std::string(c.cut)));
    // Message 9 carries block 0x0201. With mid-echo:2 the host sees half an echo although the
    // block is already in flash, so a broken echo doesn't mean that nothing was written.
    if (c.message == 9) {
      EXPECT_EQ(programmed(0x0201), c.answer != Out::None) << "a record is programmed only when it arrived whole";
    }

    // Deaf while it boots, then up in what its flash allows.
    host->wait(kBoot - 1ms);
    EXPECT_FALSE(ask(kIdentify));
    EXPECT_EQ(mode(), LoggerMode::Off);
    // This last millisecond completes kBoot; the identify sent at 299 ms went unanswered and did
    // not restart the boot.
    host->wait(1ms);
    // Checked before the next identify is sent, as traffic adds trace lines of its own.
    EXPECT_EQ(trace.back(), c.bootsInto);
    EXPECT_TRUE(ask(kIdentify)) << "no answer after the boot";
  }

  // A logger found in its bootloader has no application to go back to.
  startWith({"before-wake"}, InBootloader(BootloaderKind::BL3));
  EXPECT_TRUE(send(kWake).cut);
  host->wait(kBoot);
  EXPECT_EQ(trace.back(), "mode bootloader BL3");
}

TEST_F(PowerCutTest, RetriesOfACutRecordCountAsNewRecords) {
  startWith({"before-record:1", "after-echo:2"}, InBootloader(BootloaderKind::BL3));
  const auto line = Bytes(DataLine(0x0200));
  EXPECT_FALSE(send(Bytes(":0100000520DA")).cut) << "a request line is no data record";
  // The record is cut before it counts as received, yet it uses up number 1. Sending the same line
  // again therefore meets after-echo:2, which lets the whole echo out first.
  ASSERT_TRUE(send(line).cut);
  host->wait(kBoot);
  const Reply retry = send(line);
  EXPECT_TRUE(retry.cut) << "the retry is the second record";
  EXPECT_EQ(retry.sent, Text(line));
}

TEST_F(PowerCutTest, ACutEarlyInALineCountsFromItsCharacterNotFromTheType) {
  // The line shows that it is a data record at its ninth character; the power went at the third.
  startWith({"record-byte:1:3"}, InBootloader(BootloaderKind::BL3));
  const auto line = Bytes(DataLine(0x0200));
  // Three characters reach the point's position, but a line can't be told from a request until its
  // type is complete: 1 for the colon, 2 for the length, 4 for the address and 2 for the type make
  // nine.
  EXPECT_FALSE(send({line.begin(), line.begin() + 3}).cut);
  host->now += 40ms;  // slow, but within the idle gap: still one line
  EXPECT_TRUE(send({line.begin() + 3, line.begin() + 9}).cut);
  // The cut is reported at the ninth character but dated back to the third, 40 ms earlier. Of the
  // 300 ms boot only 260 are left, so a boot counted from the ninth would still be running here.
  host->wait(kBoot - 40ms);
  EXPECT_TRUE(ask(kIdentify)) << "the boot counted from the ninth character";
}

TEST_F(PowerCutTest, VectorTraceCountsTheBlocksProgrammedSinceTheErase) {
  startWith({}, InBootloader(BootloaderKind::BL3));
  const std::string vector = DataLine(protocol::kVectorBlock);
  // Distinct blocks are counted, without the vector itself. Blocks 0x0200 and 0x0201 give 2; then
  // 0x0202 is new and 0x0201 a repeat, which gives 3. The second programming start erases and sets
  // the count back to 0.
  for (const auto& line : {std::string(":0100000531C9"), DataLine(0x0200), DataLine(0x0201), vector, DataLine(0x0202),
                           DataLine(0x0201), vector, std::string(":0100000531C9"), vector}) {
    ask(line);
  }
  std::vector<std::string> vectorLines;
  // Keeps only the lines that begin with the prefix, so the other trace lines, whatever their
  // number, don't disturb the comparison.
  std::copy_if(trace.begin(), trace.end(), std::back_inserter(vectorLines),
               [](const std::string& l) { return l.rfind("vector programmed", 0) == 0; });
  const std::vector<std::string> expected{"vector programmed after 2 blocks", "vector programmed after 3 blocks",
                                          "vector programmed after 0 blocks"};
  EXPECT_EQ(vectorLines, expected);
}

}  // namespace
}  // namespace vek::sim
