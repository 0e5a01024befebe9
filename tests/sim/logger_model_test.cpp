// What the simulated logger answers to each message, in its application and its bootloaders.
#include <gtest/gtest.h>

#include <algorithm>

#include "logger_fixture.h"

namespace vek::sim {
namespace {

using testing::AnswerData;
using testing::Bytes;
using testing::DataLine;
using testing::Frame;
using testing::InBootloader;
using testing::kIdentify;
using testing::kWake;
using testing::Text;

// These are all type 5 records to address 0 with one data byte that selects the request. BL has
// its own codes for start and exit (11 and 13), while BL2 and BL3 share 31 and 33.
constexpr const char* kInfoRequest = ":0100000520DA";
constexpr const char* kProgramStart = ":0100000531C9";
constexpr const char* kProgramStartBL = ":0100000511E9";
constexpr const char* kExit = ":0100000533C7";
constexpr const char* kExitBL = ":0100000513E7";

// a2 comes last and defaults to 0 because it is not part of the guard; only the shifted-guard case
// below sets it.
std::vector<uint8_t> EnterBootloader(uint8_t a1, uint8_t a3, uint8_t a4, uint8_t a2 = 0) {
  return Frame(0x82, {a1, a2, a3, a4, 0, 0});
}
const auto kGuard = protocol::kEnterBootloaderGuard;
const auto kEnterBootloader = EnterBootloader(kGuard.arg1, kGuard.arg3, kGuard.arg4);

// Flash read request for `address` with a correct checksum.
std::string FlashRead(uint16_t address) { return FormatRecordLine({protocol::kRecordTypeRequest, address, {0x30}}); }

class LoggerModelTest : public testing::LoggerFixture {};

// The class travels high byte first, 0x6615 as 66 15, followed by the two version bytes. In a
// bootloader the class tells the kind: C800 for BL, C801 for BL2, C802 for BL3.
TEST_F(LoggerModelTest, IdentifyReportsClassAndVersionOfWhatRuns) {
  LoggerConfig app;
  app.appClass = 0x6615;
  app.appVersion = {3, 25};
  LoggerConfig bl = InBootloader(BootloaderKind::BL);
  bl.bootloaderVersion = {1, 2};
  LoggerConfig bl2 = InBootloader(BootloaderKind::BL2);
  LoggerConfig bl3 = InBootloader(BootloaderKind::BL3);
  bl3.bootloaderVersion = {3, 0};
  const struct {
    LoggerConfig config;
    std::vector<uint8_t> answer;
  } cases[] = {
      {app, Frame(0x81, {0, 0x66, 0x15, 3, 25, 0})},
      {bl, Frame(0x81, {0, 0xC8, 0x00, 1, 2, 0})},
      {bl2, Frame(0x81, {0, 0xC8, 0x01, 0, 0, 0})},
      {bl3, Frame(0x81, {0, 0xC8, 0x02, 3, 0, 0})},
  };
  for (const auto& c : cases) {
    start(c.config);
    EXPECT_EQ(ask(kIdentify), Text(c.answer));
    EXPECT_EQ(ask(kWake), std::nullopt) << "a wake frame is never answered";
  }
}

// Each wrong frame flips one bit of a single guard byte and keeps the other two right, so a check
// that forgot one of them would let that frame through. Even the right guard gets no answer: the
// host has to identify again to learn what is running.
TEST_F(LoggerModelTest, EntersTheBootloaderOnlyWithAllThreeGuardBytes) {
  const struct {
    const char* what;
    std::vector<uint8_t> frame;
    LoggerMode after;
  } cases[] = {
      {"right guard", kEnterBootloader, LoggerMode::Bootloader},
      {"argument 1 wrong", EnterBootloader(kGuard.arg1 ^ 1, kGuard.arg3, kGuard.arg4), LoggerMode::Application},
      {"argument 3 wrong", EnterBootloader(kGuard.arg1, kGuard.arg3 ^ 1, kGuard.arg4), LoggerMode::Application},
      {"argument 4 wrong", EnterBootloader(kGuard.arg1, kGuard.arg3, kGuard.arg4 ^ 1), LoggerMode::Application},
      {"guard shifted", EnterBootloader(0, kGuard.arg3, kGuard.arg4, kGuard.arg1), LoggerMode::Application},
  };
  for (const auto& c : cases) {
    start(LoggerConfig{});
    EXPECT_EQ(ask(c.frame), std::nullopt) << c.what;
    EXPECT_EQ(mode(), c.after) << c.what;
  }

  LoggerConfig own;
  // The three values stand for arguments 1, 3 and 4, in the order in which EnterBootloader(1, 2,
  // 3) takes them.
  own.guard = {1, 2, 3};
  start(own);
  ask(kEnterBootloader);
  EXPECT_EQ(mode(), LoggerMode::Application) << "the built-in guard passed a logger configured with another";
  ask(EnterBootloader(1, 2, 3));
  EXPECT_EQ(mode(), LoggerMode::Bootloader);
  // The configuration names no bootloader kind, so this also shows that BL3 is the default.
  EXPECT_EQ(trace.back(), "mode bootloader BL3");
}

TEST_F(LoggerModelTest, ApplicationIgnoresRecords) {
  start(LoggerConfig{});
  EXPECT_EQ(ask(kInfoRequest), std::nullopt);
  EXPECT_EQ(ask(kProgramStart), std::nullopt);
  EXPECT_EQ(ask(DataLine(0x0200)), std::nullopt);
  // Block 0x0200 starts at byte 0x0200 * 64 = 0x8000, the key under which the record would have
  // been stored.
  EXPECT_TRUE(sim->model().flash().blocks().count(0x8000) == 0) << "a record was stored by the application";
}

TEST_F(LoggerModelTest, InfoAndFlashReadFollowTheBootloaderKind) {
  // Platform 15 keeps the update class at 0x1800: block 0x0060 for BL3, byte address 0x1800 for BL2.
  const std::vector<uint8_t> info{0x00, 0x0F, 0x00, 0x13, 0x12, 0x34};
  // The update class lies in flash low byte first, so 0x6615 reads as 15 66, the reverse of its
  // order in the identify answer. The rest of the 64-byte block is erased flash, FF.
  const std::vector<uint8_t> classThenErased = [] {
    std::vector<uint8_t> d(64, 0xFF);
    d[0] = 0x15;
    d[1] = 0x66;
    return d;
  }();
  const std::vector<uint8_t> erased(64, 0xFF);
  // The same flash read means different places: BL3 takes the address as a block number, 0x0060 *
  // 64 = 0x1800, while BL2 takes it as a byte address. BL answers neither the info request nor the
  // flash read.
  const struct {
    BootloaderKind kind;
    std::string request;
    std::optional<std::vector<uint8_t>> data;
  } cases[] = {
      {BootloaderKind::BL3, kInfoRequest, info},
      {BootloaderKind::BL2, kInfoRequest, info},
      {BootloaderKind::BL, kInfoRequest, std::nullopt},
      {BootloaderKind::BL3, ":01006005306A", classThenErased},
      {BootloaderKind::BL2, ":0118000530B2", classThenErased},
      {BootloaderKind::BL3, ":0118000530B2", erased},  // block 0x1800 is far beyond region 0
      {BootloaderKind::BL2, ":01006005306A", erased},  // byte 0x0060 is not region 0
      {BootloaderKind::BL, ":01006005306A", std::nullopt},
  };
  for (const auto& c : cases) {
    LoggerConfig config = InBootloader(c.kind);
    config.info = 0x1234;
    start(config);
    const auto answer = ask(c.request);
    EXPECT_EQ(answer.has_value(), c.data.has_value()) << BootloaderName(c.kind) << " " << c.request;
    if (c.data) {
      EXPECT_EQ(AnswerData(answer), c.data) << BootloaderName(c.kind) << " " << c.request;
    }
    if (answer) {
      // The length digits are taken from the answer itself, so only address and type are checked
      // here: an info answer starts with :06000000, a flash read with :40000000.
      EXPECT_EQ(answer->substr(0, 9), ":" + answer->substr(1, 2) + "000000") << "address 0, type 0";
    }
  }
}

TEST_F(LoggerModelTest, UpdateClassSitsAtRegionZeroOfThePlatform) {
  // The place depends on the platform, so a host has to know the platform number before it can
  // read the class. Several platforms share a place, such as 8 and 11 at 0x1900.
  const struct {
    uint16_t platform;
    uint16_t address;  // BL2: a byte address
  } cases[] = {{0, 0x0000}, {3, 0x0000}, {1, 0x1000}, {8, 0x1900}, {11, 0x1900}, {15, 0x1800}, {0xFFFE, 0x1000}};
  for (const auto& c : cases) {
    LoggerConfig config = InBootloader(BootloaderKind::BL2);
    config.platform = c.platform;
    config.updateClass = 0x1234;
    start(config);
    const auto data = AnswerData(ask(FlashRead(c.address)));
    // Stops before the indexing below if the read gave no valid record.
    ASSERT_TRUE(data) << "platform " << c.platform;
    EXPECT_EQ((*data)[0], 0x34) << "platform " << c.platform << ": low byte first";
    EXPECT_EQ((*data)[1], 0x12) << "platform " << c.platform;
  }
}

TEST_F(LoggerModelTest, ProgrammingStartAnswersOnlyItsOwnKindsCode) {
  const struct {
    BootloaderKind kind;
    const char* request;
    bool answered;
  } cases[] = {
      {BootloaderKind::BL, kProgramStartBL, true},   {BootloaderKind::BL, kProgramStart, false},
      {BootloaderKind::BL2, kProgramStart, true},    {BootloaderKind::BL2, kProgramStartBL, false},
      {BootloaderKind::BL3, kProgramStart, true},    {BootloaderKind::BL3, kProgramStartBL, false},
  };
  for (const auto& c : cases) {
    start(InBootloader(c.kind));
    // This record is the marker for the erase: it sits at byte 0x8000 and must be gone after the
    // right code and still there after the wrong one.
    ASSERT_TRUE(ask(DataLine(0x0200)));
    const auto answer = ask(c.request);
    EXPECT_EQ(answer.has_value(), c.answered) << BootloaderName(c.kind) << " " << c.request;
    if (answer) {
      // An answer that does not parse becomes an empty list and fails the size check instead of
      // being dereferenced.
      EXPECT_EQ(AnswerData(answer).value_or(std::vector<uint8_t>{}).size(), 1u);
    }
    EXPECT_EQ(sim->model().flash().blocks().count(0x8000), c.answered ? 0u : 1u)
        << BootloaderName(c.kind) << " " << c.request << ": erased by the wrong code, or not by the right one";
  }
}

// Data records address 64-byte blocks for every kind, BL2 included, although BL2 takes byte
// addresses for flash reads. Block 0x0201 thus lands at 0x8040.
TEST_F(LoggerModelTest, DataRecordsAreEchoedAndStoredByBlockForEveryKind) {
  for (BootloaderKind kind : {BootloaderKind::BL, BootloaderKind::BL2, BootloaderKind::BL3}) {
    start(InBootloader(kind));
    const std::string line = DataLine(0x0201, 0x40);
    EXPECT_EQ(ask(line), line) << BootloaderName(kind);
    const auto blocks = sim->model().flash().blocks();
    ASSERT_EQ(blocks.count(0x0201 * 64), 1u) << BootloaderName(kind);
    EXPECT_EQ(blocks.at(0x0201 * 64)[0], 0x40);
    // DataLine counts upwards from its start value: 0x40 + 63 = 0x7F in the last of the 64 bytes.
    EXPECT_EQ(blocks.at(0x0201 * 64)[63], 0x7F);
  }
}

// Two blocks are written first, at 0x8000 and at 0x03DF * 64 = 0xF7C0, so the erase has something
// to remove. Only the block with the update class at 0x1800 may remain, so the class can still be
// read after an interrupted update.
TEST_F(LoggerModelTest, EraseKeepsTheUpdateClass) {
  start(InBootloader(BootloaderKind::BL3));
  ask(DataLine(0x0200));
  ask(DataLine(0x03DF));
  ASSERT_TRUE(ask(kProgramStart));
  EXPECT_NE(std::find(trace.begin(), trace.end(), "erase"), trace.end());
  const auto blocks = sim->model().flash().blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.begin()->first, 0x1800u);
  // If there is no valid answer, the two zero bytes keep at(0) in range and make the comparison
  // fail.
  EXPECT_EQ(AnswerData(ask(":01006005306A")).value_or(std::vector<uint8_t>(2)).at(0), 0x15);
}

// The vectors are block 0x03DF. Writing them last means that an interrupted update leaves the
// logger in its bootloader, where it can be programmed again. The block must come after the erase,
// which would wipe an earlier copy, and the exit code must be that of the running kind.
TEST_F(LoggerModelTest, ExitStartsTheApplicationOnlyWithVectorsWrittenAfterTheErase) {
  const struct {
    const char* what;
    BootloaderKind kind;
    std::vector<std::string> session;
    LoggerMode after;
  } cases[] = {
      {"vectors last", BootloaderKind::BL3, {kProgramStart, DataLine(0x0200), DataLine(0x03DF), kExit}, LoggerMode::Application},
      {"no vectors", BootloaderKind::BL3, {kProgramStart, DataLine(0x0200), kExit}, LoggerMode::Bootloader},
      {"vectors before the erase", BootloaderKind::BL2, {DataLine(0x03DF), kProgramStart, DataLine(0x0200), kExit}, LoggerMode::Bootloader},
      {"BL with its exit", BootloaderKind::BL, {kProgramStartBL, DataLine(0x03DF), kExitBL}, LoggerMode::Application},
      {"BL with the other exit", BootloaderKind::BL, {kProgramStartBL, DataLine(0x03DF), kExit}, LoggerMode::Bootloader},
      {"BL3 with BL's exit", BootloaderKind::BL3, {kProgramStart, DataLine(0x03DF), kExitBL}, LoggerMode::Bootloader},
  };
  for (const auto& c : cases) {
    start(InBootloader(c.kind));
    std::optional<std::string> last;
    // Each ask overwrites `last`, so after the loop it holds the reply to the exit request alone.
    for (const auto& line : c.session) last = ask(line);
    EXPECT_EQ(last, std::nullopt) << c.what << ": the exit request is never answered";
    EXPECT_EQ(mode(), c.after) << c.what;
  }

  // The restarted application identifies as itself again.
  start(InBootloader(BootloaderKind::BL3));
  for (const auto& line : {std::string(kProgramStart), DataLine(0x03DF), std::string(kExit)}) ask(line);
  EXPECT_EQ(trace.back(), "mode app");
  EXPECT_EQ(ask(kIdentify), Text(Frame(0x81, {0, 0x66, 0x15, 3, 25, 0})));
}

// No erase took place, so the application from the start still counts as present and the exit
// returns to it without any vectors being written. After an erase the same exit would stay in the
// bootloader.
TEST_F(LoggerModelTest, AnApplicationThatRanAtStartSurvivesAnExitWithoutProgramming) {
  start(LoggerConfig{});
  ask(kEnterBootloader);
  ask(kExit);
  EXPECT_EQ(mode(), LoggerMode::Application);
}

TEST_F(LoggerModelTest, TraceShowsMessagesAnswersAndEventsInOrder) {
  start(LoggerConfig{});
  ask(kIdentify);
  ask(kEnterBootloader);
  ask(kProgramStart);
  ask(Bytes(":0100000520D"));  // abandoned one character short
  // A pause of exactly the gap would still keep the message open; the extra millisecond makes the
  // logger give it up and trace the discard.
  host->wait(kIdleGap + std::chrono::milliseconds(1));
  // The whole trace is compared, so an extra line fails as much as a missing one. The
  // enter-bootloader frame has no tx line after it, and the erase is traced before the answer to
  // the programming start. The discard lists the 12 characters of the cut-off line as hex bytes.
  const std::vector<std::string> expected{
      "rx frame 81 00 00 00 00 00 00 AA",
      "tx frame " + HexBytes(Frame(0x81, {0, 0x66, 0x15, 3, 25, 0})),
      "rx frame " + HexBytes(kEnterBootloader),
      "mode bootloader BL3",
      "rx record :0100000531C9",
      "erase",
      "tx record :0100000000FF",
      "rx discard 3A 30 31 30 30 30 30 30 35 32 30 44",
  };
  EXPECT_EQ(trace, expected);
}

}  // namespace
}  // namespace vek::sim
