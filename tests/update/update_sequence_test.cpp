// The whole conversation of an update, against the simulated logger over a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"
#include "link/run_options.h"
#include "update_fixture.h"

namespace vek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::vector<std::string> RecordsHeard(const RunResult& r) {
  std::vector<std::string> v;
  for (const auto& l : TraceLines(r.trace, "rx record ")) v.push_back(l.substr(10));
  return v;
}

TEST_F(UpdateTest, FullUpdateOfALoggerInItsApplication) {
  const RunResult r = Run({});
  ASSERT_FALSE(r.notes.empty());
  EXPECT_EQ(r.notes.back(), std::make_pair(0, 0)) << "the run must succeed";

  // Identification, bootloader description and choice, in this order, before any progress.
  const Notes head(r.notes.begin(), r.notes.begin() + std::min<size_t>(10, r.notes.size()));
  EXPECT_EQ(head, (Notes{{20, 26133}, {21, 0x0319}, {20, 0xC802}, {21, 0}, {22, 15}, {23, 19}, {24, 0},
                         {25, 26133}, {27, 1}, {26, 0}}));
  // Then progress with the vector table held back among it, the vector table last, the
  // identification after the restart, success.
  const Notes tail(r.notes.end() - 4, r.notes.end());
  EXPECT_EQ(tail, (Notes{{1, 98}, {40, 1}, {20, 26133}, {0, 0}}));
  const auto progress = ValuesOf(r.notes, 1);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 98);
  EXPECT_THAT(ValuesOf(r.notes, 40), ElementsAre(0, 1));

  // The enter-bootloader command with its guard bytes, once.
  EXPECT_THAT(TraceLines(r.trace, "rx frame 82"), ElementsAre("rx frame 82 5A 00 A5 3C 00 00 41"));

  // What the bootloader heard, exactly: info, flash read of block 0x0060, programming start,
  // every record but the vector block in image order, the vector block, exit.
  std::vector<std::string> expected{":0100000520DA", ":01006005306A", ":0100000531C9"};
  const auto lines = EmbeddedLines();
  for (size_t i = 0; i < 1215; ++i)
    if (i != 473) expected.push_back(lines[i]);
  expected.push_back(lines[473]);
  expected.push_back(":0100000533C7");
  EXPECT_EQ(RecordsHeard(r), expected);
  EXPECT_THAT(TraceLines(r.trace, "mode app"), SizeIs(1)) << "restarted into the new application";
  ExpectFlashHoldsImage(r, lines);
}

TEST_F(UpdateTest, Bl2IsAskedForTheByteAddressAndUpdated) {
  const RunResult r = Run({"--bootloader", "BL2"});
  EXPECT_EQ(r.notes.back(), std::make_pair(0, 0));
  const auto heard = RecordsHeard(r);
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard[1], ":0118000530B2") << "BL2 reads flash by byte address 0x1800";
  EXPECT_EQ(heard[2], ":0100000531C9");
  ExpectFlashHoldsImage(r, EmbeddedLines());
}

TEST_F(UpdateTest, BlGetsNoInfoRequestsAndItsOwnCommandCodes) {
  // BL reports platform and print 0; a file made for them is the only image that fits.
  auto header = EmbeddedHeaderLines();
  header[5] = "platform=0";
  header[6] = "print=0";
  const auto lines = EmbeddedLines();
  ASSERT_TRUE(LoadFirmwareFile(WriteFirmwareFile(tempDir, "bl.fw", header, lines)));
  const RunResult r = Run({"--mode", "bootloader", "--bootloader", "BL"}, 0);
  EXPECT_EQ(r.notes.back(), std::make_pair(0, 0));
  EXPECT_EQ(Notes(r.notes.begin(), r.notes.begin() + 8),
            (Notes{{20, 0xC800}, {21, 0}, {22, 0}, {23, 0}, {24, 0}, {25, 26133}, {27, 0}, {26, 0}}));
  const auto heard = RecordsHeard(r);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), ":0100000511E9") << "no info or flash read for BL";
  EXPECT_EQ(heard.back(), ":0100000513E7");
  EXPECT_THAT(TraceLines(r.trace, "rx frame 82"), IsEmpty()) << "already in its bootloader";
  ExpectFlashHoldsImage(r, lines);
}

TEST_F(UpdateTest, LoggerAlreadyInItsBootloaderIsIdentifiedOnce) {
  const RunResult r = Run({"--mode", "bootloader"});
  EXPECT_EQ(r.notes.back(), std::make_pair(0, 0));
  EXPECT_THAT(ValuesOf(r.notes, 21), ElementsAre(0));
  EXPECT_THAT(ValuesOf(r.notes, 20), ElementsAre(0xC802, 26133));
  EXPECT_THAT(TraceLines(r.trace, "rx frame 82"), IsEmpty());
}

// Runs that end in an error: the final notification, what came just before it, and whether
// the logger was told to start programming (which erases it).
struct FailCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::function<int32_t(const std::string& dir)> setup;  // returns the source: -1 embedded, 0 file
  std::pair<int32_t, int32_t> final;
  Notes before;             // notifications expected right before the final one
  bool programmingStarted;  // the programming start request went out
};

class UpdateFailTest : public UpdateTest, public ::testing::WithParamInterface<FailCase> {};

int32_t Embedded(const std::string&) { return -1; }

std::function<int32_t(const std::string&)> WithFile(std::vector<std::string> lines) {
  return [lines](const std::string& dir) {
    EXPECT_TRUE(LoadFirmwareFile(WriteFirmwareFile(dir, "image.fw", EmbeddedHeaderLines(), lines)));
    return 0;
  };
}

std::vector<std::string> EmbeddedWithLine(size_t index, const std::string& line) {
  auto lines = EmbeddedLines();
  lines[index] = line;
  return lines;
}

TEST_P(UpdateFailTest, EndsAsExpected) {
  const FailCase& c = GetParam();
  const int32_t source = c.setup(tempDir);
  const RunResult r = Run(c.simArgs, source);
  ASSERT_FALSE(r.notes.empty());
  EXPECT_EQ(r.notes.back(), c.final);
  if (!c.before.empty()) {
    ASSERT_GT(r.notes.size(), c.before.size());
    EXPECT_EQ(Notes(r.notes.end() - 1 - static_cast<long>(c.before.size()), r.notes.end() - 1), c.before);
  }
  const bool started = !TraceLines(r.trace, "rx record :0100000531C9").empty();
  EXPECT_EQ(started, c.programmingStarted);
  if (!c.programmingStarted) {
    EXPECT_THAT(TraceLines(r.trace, "erase"), IsEmpty());
  }
}

const auto clearCheckFirmware = [](const std::string&) {
  CheckFirmware = false;
  ReadInfoOnly = true;
  return -1;
};
const auto readInfoOnly = [](const std::string&) {
  ReadInfoOnly = true;
  return -1;
};

INSTANTIATE_TEST_SUITE_P(
    Sequence, UpdateFailTest,
    ::testing::Values(
        FailCase{"PlatformOutsideTable", {"--platform", "99"}, Embedded, {10, 47},
                 {{22, 65535}, {23, 19}, {24, 0}, {25, 65535}, {27, 1}}, false},
        FailCase{"ForeignClassWithCheckFirmware", {"--app-class", "26134"}, Embedded, {10, 40},
                 {{20, 26134}, {21, 0x0319}}, false},
        FailCase{"ForeignClassWithoutCheckFirmware", {"--app-class", "26134"}, clearCheckFirmware, {10, 70},
                 {{27, 1}}, false},
        FailCase{"StaysInApplication", {"--guard", "1,2,3"}, Embedded, {10, 40},
                 {{20, 26133}, {21, 0x0319}, {20, 26133}, {21, 0x0319}}, false},
        FailCase{"ReadInfoOnlyWithMatch", {}, readInfoOnly, {10, 70}, {{27, 1}}, false},
        FailCase{"ReadInfoOnlyWithoutMatch", {"--print", "18"}, readInfoOnly, {10, 47}, {{27, 1}}, false},
        FailCase{"ImageOfOneLine", {}, WithFile({":00000001FF"}), {10, 42}, {{27, 0}}, false},
        FailCase{"WrongLastLine", {}, WithFile(EmbeddedWithLine(1215, ":00000001ff")), {10, 42}, {{27, 0}}, false},
        FailCase{"BadRecordIsFoundBeforeErasing", {}, WithFile(EmbeddedWithLine(700, ":40")), {10, 43},
                 {{26, 0}, {12, 700}}, false},
        // Data records the bootloader cannot program: skipped, they would leave their block
        // erased under a run that reports success.
        FailCase{"ShortDataRecordIsFoundBeforeErasing", {},
                 WithFile(EmbeddedWithLine(700, RecordLine(0, 0x0200, 16, 7))), {10, 43}, {{26, 0}, {12, 700}}, false},
        FailCase{"EmptyDataRecordIsFoundBeforeErasing", {},
                 WithFile(EmbeddedWithLine(3, RecordLine(0, 0x0200, 0, 0))), {10, 43}, {{26, 0}, {12, 3}}, false},
        FailCase{"OverlongDataRecordIsFoundBeforeErasing", {},
                 WithFile(EmbeddedWithLine(1214, RecordLine(0, 0x0200, 65, 7))), {10, 43}, {{26, 0}, {12, 1214}},
                 false},
        FailCase{"EchoDiffers", {"--fault", "mismatch@record:5"}, Embedded, {10, 44}, {{11, 4}}, true},
        FailCase{"OtherClassAfterRestart", {"--mode", "bootloader", "--app-class", "26134"}, Embedded, {10, 45},
                 {{40, 1}, {20, 26134}}, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(UpdateTest, OnlyTheLastVectorRecordIsSentAndOthersOnlyAdvance) {
  // Two records for the vector block (only the last one met counts) and a record of another
  // type in the middle (not sent).
  std::vector<std::string> lines{DataLine(0x0200, 1), DataLine(0x03DF, 2), RecordLine(4, 0, 2, 0), DataLine(0x0201, 3),
                                 DataLine(0x03DF, 4), DataLine(0x0202, 5), ":00000001FF"};
  ASSERT_TRUE(LoadFirmwareFile(WriteFirmwareFile(tempDir, "v.fw", EmbeddedHeaderLines(), lines)));
  const RunResult r = Run({}, 0);
  EXPECT_EQ(r.notes.back(), std::make_pair(0, 0));
  EXPECT_THAT(ValuesOf(r.notes, 40), ElementsAre(0, 0, 1));
  const auto heard = RecordsHeard(r);
  EXPECT_THAT(std::vector<std::string>(heard.begin() + 3, heard.end()),
              ElementsAre(lines[0], lines[3], lines[5], lines[4], ":0100000533C7"));
}

// A logger that runs its old firmware is handed a file with a data record it cannot take:
// the run fails before the programming start, and the flash still holds the old firmware.
TEST_F(UpdateTest, ADataRecordTheLoggerCannotTakeLeavesTheOldFirmwareInPlace) {
  SimProcess sim;
  // The embedded image becomes the old firmware.
  const Notes first = RunWorker(sim);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.back(), std::make_pair(0, 0));

  // The new image differs from the old one in a block's contents, and holds a 16-byte data
  // record where a 64-byte one belongs.
  auto lines = EmbeddedLines();
  HexCodec codec;
  codec.HexLine = lines[5];
  ASSERT_TRUE(codec.ParseHexRecord());
  lines[5] = DataLine(static_cast<uint16_t>(codec.HexRecord[1] << 8 | codec.HexRecord[2]), 0x11);
  ASSERT_NE(lines[5], EmbeddedLines()[5]);
  lines[600] = RecordLine(0, 0x0300, 16, 0x22);
  ASSERT_TRUE(LoadFirmwareFile(WriteFirmwareFile(tempDir, "new.fw", EmbeddedHeaderLines(), lines)));
  const Notes second = RunWorker(sim, 0);
  ASSERT_GE(second.size(), 3u);
  EXPECT_EQ(Notes(second.end() - 3, second.end()), (Notes{{26, 0}, {12, 600}, {10, 43}}));

  sim.stop();
  const std::vector<std::string> trace = sim.trace();
  EXPECT_THAT(TraceLines(trace, "erase"), SizeIs(1)) << "only the first run erased the logger";
  const RunResult afterwards{{}, trace, sim.flash()};
  ExpectFlashHoldsImage(afterwards, EmbeddedLines());
}

}  // namespace
}  // namespace vek::test
