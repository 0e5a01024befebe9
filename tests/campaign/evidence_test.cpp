// Reading back what a campaign left: the expected flash, the flash dump and the trace.
#include <gtest/gtest.h>

#include "fault_campaign/evidence.h"
#include "firmware/embedded_image.h"
#include "flash_memory.h"

namespace vek::campaign {
namespace {

TEST(ExpectedFlash, HoldsTheImageAndTheFactoryBlock) {
  const ExpectedFlash& e = ExpectedAfterUpdate();
  // The embedded image: 1,215 data records, the vector record at line 473, sent last.
  EXPECT_EQ(e.imageBlocks, 1215u);
  // This number counts from 1, while the entries of sendOrder count from 0. Positions 0 to 472
  // hold their own index, from position 473 on each holds the next one, and the last position,
  // 1214, holds the 473 that was held back.
  EXPECT_EQ(e.vectorRecordNumber, 1215u);
  ASSERT_EQ(e.sendOrder.size(), 1215u);
  EXPECT_EQ(e.sendOrder[0], 0u);
  EXPECT_EQ(e.sendOrder[472], 472u);
  EXPECT_EQ(e.sendOrder[473], 474u) << "line 473 is held back";
  EXPECT_EQ(e.sendOrder.back(), 473u);

  // The 1,215 image blocks plus the factory block at 0x1800, which begins with a class stored low
  // byte first: 0x15, 0x66 is 0x6615 = 26133.
  ASSERT_EQ(e.blocks.size(), 1216u);
  ASSERT_EQ(e.blocks.count(0x1800), 1u) << "the update class of platform 15";
  EXPECT_EQ(e.blocks.at(0x1800)[0], 0x15);
  EXPECT_EQ(e.blocks.at(0x1800)[1], 0x66);
  ASSERT_EQ(e.blocks.count(0x03DF * 64), 1u);
  EXPECT_EQ(e.digest, FlashDigest(e.blocks));
}

TEST(FlashDump, ReadsWhatTheSimulatorWrites) {
  const FlashBlocks& expected = ExpectedAfterUpdate().blocks;
  const std::map<uint32_t, sim::FlashBlock> asSim(expected.begin(), expected.end());
  EXPECT_EQ(ParseFlashDump(sim::FormatFlashDump(asSim)), expected);
  // An empty dump is a flash without any block, not a failure; nullopt is kept for text that does
  // not parse.
  EXPECT_EQ(ParseFlashDump(""), FlashBlocks{});

  const std::string good = "001800 " + std::string(128, 'F');
  // A good line is six address digits, a blank and 128 digits for the 64 bytes. The second case is
  // just as long, 6 + 129 = 7 + 128, so a check of the length alone would let it pass.
  for (const std::string& bad : {
           "001800 " + std::string(127, 'F'),          // a digit short
           "001800" + std::string(129, 'F'),           // no blank
           "001800 " + std::string(127, 'F') + "f",    // lower case
           "0018G0 " + std::string(128, 'F'),          // no digit in the address
           good + "\n" + good,                         // the same block twice
       }) {
    EXPECT_EQ(ParseFlashDump(bad), std::nullopt) << bad;
  }
}

TEST(FlashDump, DigestSeesEveryDifference) {
  const FlashBlocks& expected = ExpectedAfterUpdate().blocks;
  const auto changed = [&](auto change) {
    FlashBlocks blocks = expected;
    change(blocks);
    return FlashDigest(blocks);
  };
  const uint32_t vector = 0x03DF * 64;
  const struct {
    const char* what;
    Sha256Digest digest;
  } cases[] = {
      {"one bit of one block", changed([&](FlashBlocks& b) { b[vector][63] ^= 0x01; })},
      {"a block missing", changed([&](FlashBlocks& b) { b.erase(vector); })},
      {"a block at another place", changed([&](FlashBlocks& b) {
         // A copy, since erase destroys the element that at() refers to. The block moves up by
         // 0x4000, from 0xF7C0 to 0x137C0, with its bytes unchanged, so the digest has to cover
         // addresses as well as contents.
         const FlashBlock block = b.at(vector);
         b.erase(vector);
         b[vector + 64 * 0x100] = block;
       })},
      {"an extra erased block", changed([&](FlashBlocks& b) { b[0x40].fill(0xFF); })},
  };
  const Sha256Digest original = FlashDigest(expected);
  for (const auto& c : cases) EXPECT_NE(c.digest, original) << c.what;
}

TEST(Trace, GivesFaultsCutsAndWhetherAnApplicationWouldStart) {
  // applicationWouldStart begins as startedInApplication, turns false at an erase and true once
  // the vector is programmed, so the last of these events decides. Vector after 3 blocks and then
  // a second erase therefore ends in false.
  const struct {
    const char* what;
    std::string trace;
    bool startedInApplication;
    int faults, cuts, erases;
    std::vector<std::size_t> vectors;
    bool applicationWouldStart;
  } cases[] = {
      {"nothing happened", "", true, 0, 0, 0, {}, true},
      {"bootloader at start", "rx frame 81 00 00 00 00 00 00 AA\n", false, 0, 0, 0, {}, false},
      {"erased, cut, no vectors",
       "erase\ntx record :0100000000FF\npower cut after-echo:3\npower on\nmode bootloader BL3\n", true, 0, 1, 1, {},
       false},
      {"vectors after the erase", "erase\nvector programmed after 1214 blocks\nmode app\n", false, 0, 0, 1, {1214},
       true},
      {"vectors, then erased again", "erase\nvector programmed after 3 blocks\nerase\n", true, 0, 0, 2, {3}, false},
      {"faults of two kinds", "fault drop record 4\nfault lost-echo record 9\nfault drop frame 2\n", true, 3, 0, 0, {},
       true},
  };
  for (const auto& c : cases) {
    const TraceFacts facts = ReadTrace(c.trace, c.startedInApplication);
    EXPECT_EQ(facts.faults(), c.faults) << c.what;
    EXPECT_EQ(facts.powerCuts, c.cuts) << c.what;
    EXPECT_EQ(facts.erases, c.erases) << c.what;
    EXPECT_EQ(facts.vectorAfterBlocks, c.vectors) << c.what;
    EXPECT_EQ(facts.applicationWouldStart, c.applicationWouldStart) << c.what;
  }
  // The kind is the word behind "fault"; whether it hit a record or a frame does not matter, so
  // the two drops are counted together.
  const TraceFacts kinds = ReadTrace("fault drop record 4\nfault lost-echo record 9\nfault drop frame 2\n", true);
  EXPECT_EQ(kinds.faultsByKind, (std::map<std::string, int>{{"drop", 2}, {"lost-echo", 1}}));
  EXPECT_EQ(ReadTrace("power cut record-byte:7:70\n", true).cutsFired, std::vector<std::string>{"record-byte:7:70"});
}

}  // namespace
}  // namespace vek::campaign
