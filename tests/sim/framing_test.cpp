// The simulator's own CRC-8, record codec and message framing.
#include <gtest/gtest.h>

#include <chrono>

#include "input_framer.h"
#include "sim_crc8.h"
#include "sim_record.h"
#include "sim_test_util.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using Kind = HostMessage::Kind;

// The empty input shows that the CRC starts from 0. Seven zero bytes give 0 as well, which is why
// a wake frame of eight zeros counts as a valid frame.
TEST(SimCrc8, GivesTheCheckValuesOfTheMaximCrc) {
  const struct {
    std::vector<uint8_t> bytes;
    uint8_t crc;
  } cases[] = {
      {{}, 0x00},
      {Bytes("123456789"), 0xA1},
      {std::vector<uint8_t>(7, 0), 0x00},
      {{0x81, 0, 0, 0, 0, 0, 0}, 0xAA},  // the identify command
  };
  for (const auto& c : cases) EXPECT_EQ(Crc8(c.bytes), c.crc) << ::testing::PrintToString(c.bytes);
}

// A line holds length, address (high byte first), type, data and checksum, two hex digits per
// byte. The checksum brings the byte sum to 0 modulo 256: for :0100000520DA, 01 + 05 + 20 = 26 and
// 100 - 26 = DA, all in hex. Formatting the parsed record must give back the same text.
TEST(SimRecord, ReadsAndWritesTheLinesTheHostSends) {
  const struct {
    const char* line;
    uint8_t type;
    uint16_t address;
    std::vector<uint8_t> data;
  } cases[] = {
      {":0100000520DA", 5, 0x0000, {0x20}},
      {":01006005306A", 5, 0x0060, {0x30}},
      {":0118000530B2", 5, 0x1800, {0x30}},
      {":00000001FF", 1, 0x0000, {}},
  };
  for (const auto& c : cases) {
    const auto record = ParseRecordLine(c.line);
    ASSERT_TRUE(record) << c.line;
    EXPECT_EQ(record->type, c.type) << c.line;
    EXPECT_EQ(record->address, c.address) << c.line;
    EXPECT_EQ(record->data, c.data) << c.line;
    EXPECT_EQ(FormatRecordLine(*record), c.line);
  }
}

// Lower-case digits are refused although they would give the same values and checksum, and a line
// end must be stripped before parsing.
TEST(SimRecord, RejectsLinesTheLoggerWouldNotAccept) {
  const std::string full = testing::DataLine(0x0200);
  for (const std::string& line : {
           std::string(":0100000520da"),     // lower-case digit
           std::string(":0100000520DA\r"),   // line end
           std::string(":0100000520DB"),     // checksum one off
           std::string("0100000520DA:"),     // no start character
           std::string(":0100000520D"),      // one character short
           std::string(":41") + full.substr(3) + "0000",  // 65 data bytes
       }) {
    EXPECT_FALSE(ParseRecordLine(line)) << line;
  }
}

// The framer lives through a whole test, so bytes left over from one feed() are still pending in
// the next.
class FramerTest : public ::testing::Test {
 protected:
  // Bytes one millisecond apart: about the pace of the real line.
  std::vector<HostMessage> feed(const std::vector<uint8_t>& bytes) {
    std::vector<HostMessage> out;
    for (uint8_t b : bytes) {
      // The clock moves before the push, so after feed() `now` is the arrival time of the last
      // byte, which the deadline checks rely on.
      now += 1ms;
      // One byte can yield several messages, for example the discard of an old remainder together
      // with something new.
      for (auto& m : framer.push(b, now)) out.push_back(std::move(m));
    }
    return out;
  }
  std::vector<HostMessage> feed(std::string_view text) { return feed(Bytes(text)); }

  InputFramer framer;
  SimTime now = SimTime{} + 1h;
};

TEST_F(FramerTest, DeliversCompleteFramesAndLines) {
  auto frame = feed(testing::kIdentify);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].kind, Kind::Frame);
  EXPECT_EQ(frame[0].bytes, testing::kIdentify);

  const std::string line = testing::DataLine(0x03DF);
  auto record = feed(line);
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].kind, Kind::Record);
  EXPECT_EQ(record[0].record.address, 0x03DF);
  EXPECT_EQ(testing::Text(record[0].bytes), line);
  // With nothing pending there is no deadline, so an idle line needs no timer.
  EXPECT_FALSE(framer.deadline());
}

TEST_F(FramerTest, DiscardsInvalidMessagesAndRecoversAtTheNextOne) {
  const struct {
    const char* what;
    std::vector<uint8_t> bad;
  } cases[] = {
      {"frame with a wrong CRC-8", {0x81, 0, 0, 0, 0, 0, 0, 0xAB}},
      {"line with a wrong checksum", Bytes(":0100000520DB")},
      {"line with a lower-case digit", Bytes(":0100000520dA")},
      {"line whose length is 65", Bytes(":4100000520DA")},
      {"line with a lower-case length", Bytes(":0a00000520DA")},
      {"stray bytes", Bytes("hello\r\n")},
  };
  for (const auto& c : cases) {
    auto out = feed(c.bad);
    auto next = feed(testing::kIdentify);
    // Both outputs are joined so that the test does not fix when the discard is reported: at the
    // end of the bad bytes or only once the next frame comes. It must be a single discard either
    // way, also for the seven stray bytes.
    out.insert(out.end(), next.begin(), next.end());
    ASSERT_EQ(out.size(), 2u) << c.what;
    EXPECT_EQ(out[0].kind, Kind::Discard) << c.what;
    EXPECT_EQ(out[1].kind, Kind::Frame) << c.what;
    EXPECT_EQ(out[1].bytes, testing::kIdentify) << c.what;
  }
}

TEST_F(FramerTest, DropsAMessageLeftIncompleteForTheIdleGap) {
  EXPECT_TRUE(feed(Bytes(":0100")).empty());
  ASSERT_TRUE(framer.deadline());
  // The deadline lies just past the gap, because a byte arriving exactly at the gap still belongs
  // to the message. A poll at the gap itself must therefore give nothing.
  EXPECT_GT(*framer.deadline(), now + kIdleGap);
  EXPECT_LE(*framer.deadline(), now + kIdleGap + 1ms);

  EXPECT_TRUE(framer.poll(now + kIdleGap).empty()) << "dropped before the gap was over";
  now += kIdleGap + 1ms;
  const auto dropped = framer.poll(now);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].kind, Kind::Discard);
  EXPECT_EQ(testing::Text(dropped[0].bytes), ":0100");

  // The retry after an abandoned frame is not joined to its remains.
  feed(std::vector<uint8_t>{0x81, 0x00, 0x00});
  // No poll follows this step, so push() itself has to notice the gap. It reports the three old
  // bytes as a discard before it starts on the retry.
  now += kIdleGap + 1ms;
  const auto retry = feed(testing::kIdentify);
  ASSERT_EQ(retry.size(), 2u);
  EXPECT_EQ(retry[0].kind, Kind::Discard);
  EXPECT_EQ(retry[1].kind, Kind::Frame);
}

TEST_F(FramerTest, KeepsASlowMessageTogether) {
  std::vector<HostMessage> out;
  for (uint8_t b : testing::kIdentify) {
    // Seven such gaps lie inside the frame, so the limit applies between neighbouring bytes and
    // not to the message as a whole.
    now += kIdleGap;  // exactly the gap: still one message
    for (auto& m : framer.push(b, now)) out.push_back(std::move(m));
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::Frame);
}

TEST_F(FramerTest, ANewLineStartsOverAnAbandonedOne) {
  // No pause is involved here: the second colon alone ends the nine characters before it, which
  // become the discard.
  auto out = feed(Bytes(":01000005:0100000520DA"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, Kind::Discard);
  EXPECT_EQ(out[1].kind, Kind::Record);
}

}  // namespace
}  // namespace vek::sim
