// Fault injection: which message a fault strikes and what it does to the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "logger_fixture.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;
using testing::AnswerData;
using testing::DataLine;
using testing::InBootloader;
using testing::kIdentify;
using testing::kWake;

TEST(FaultSpec, ReadsKindTargetAndCount) {
  const auto fault = ParseScheduledFault("mismatch@record:17");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, FaultKind::Mismatch);
  EXPECT_EQ(fault->target, FaultTarget::Record);
  EXPECT_EQ(fault->n, 17u);
  const auto rate = ParseFaultRate("corrupt=0.25");
  ASSERT_TRUE(rate);
  EXPECT_EQ(rate->kind, FaultKind::Corrupt);
  EXPECT_DOUBLE_EQ(rate->probability, 0.25);

  for (const char* bad : {"drop@record:0", "drop@record:", "drop@line:1", "lose@frame:1", "drop@frame:1x", "drop:1",
                          "drop@frame"}) {
    EXPECT_FALSE(ParseScheduledFault(bad)) << bad;
  }
  for (const char* bad : {"drop=1.5", "drop=-0.1", "drop=", "drop=0.5x", "lose=0.5", "drop"}) {
    EXPECT_FALSE(ParseFaultRate(bad)) << bad;
  }
}

class FaultTest : public testing::LoggerFixture {
 protected:
  void startWith(std::vector<ScheduledFault> scheduled, std::vector<FaultRate> rates = {}, uint32_t seed = 1) {
    FaultSettings faults;
    faults.scheduled = std::move(scheduled);
    faults.rates = std::move(rates);
    faults.seed = seed;
    faults.silentFor = 100ms;
    start(InBootloader(BootloaderKind::BL3), faults);
  }
};

// The second of three data records is struck; the first and third are answered normally.
TEST_F(FaultTest, EachKindStrikesTheNthDataRecord) {
  const std::string first = DataLine(0x0200), second = DataLine(0x0201, 0x40), third = DataLine(0x0202);
  const struct {
    FaultKind kind;
    std::function<void(const std::optional<std::string>&)> checkSecond;
    bool thirdAnswered;
  } cases[] = {
      {FaultKind::Drop, [](const auto& a) { EXPECT_EQ(a, std::nullopt); }, true},
      {FaultKind::Corrupt,
       [&](const auto& a) {
         ASSERT_TRUE(a);
         EXPECT_EQ(a->size(), second.size());
         EXPECT_EQ(a->substr(0, a->size() - 2), second.substr(0, second.size() - 2)) << "only the checksum differs";
         EXPECT_FALSE(ParseRecordLine(*a)) << "checksum still right";
       },
       true},
      {FaultKind::Mismatch,
       [&](const auto& a) {
         const auto data = AnswerData(a);
         ASSERT_TRUE(data) << "a mismatching echo keeps a valid checksum";
         const auto sent = ParseRecordLine(second)->data;
         int differing = 0;
         for (std::size_t i = 0; i < sent.size(); ++i) differing += (*data)[i] != sent[i];
         EXPECT_EQ(differing, 1);
       },
       true},
      {FaultKind::Silent, [](const auto& a) { EXPECT_EQ(a, std::nullopt); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FaultKindName(c.kind)));
    startWith({{c.kind, FaultTarget::Record, 2}});
    EXPECT_EQ(ask(first), first);
    c.checkSecond(ask(second));
    EXPECT_EQ(ask(third).has_value(), c.thirdAnswered);
    EXPECT_EQ(sim->model().flash().blocks().count(0x0201 * 64), 1u) << "the struck record still took effect";
    EXPECT_NE(std::find(trace.begin(), trace.end(), "fault " + std::string(FaultKindName(c.kind)) + " record 2"),
              trace.end());
  }
}

TEST_F(FaultTest, SilenceEndsAfterItsTime) {
  startWith({{FaultKind::Silent, FaultTarget::Frame, 1}});
  EXPECT_EQ(ask(kIdentify), std::nullopt);
  host->wait(99ms);
  EXPECT_EQ(ask(kIdentify), std::nullopt);
  host->wait(1ms);
  EXPECT_TRUE(ask(kIdentify));
}

TEST_F(FaultTest, UnplugAsksForTheDeviceToGoAndSendsNothing) {
  startWith({{FaultKind::Unplug, FaultTarget::Request, 1}});
  const auto actions = host->send(":0100000520DA");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, SimAction::Kind::Unplug);
  EXPECT_TRUE(ask(":0100000520DA")) << "the logger came back answering";
}

TEST_F(FaultTest, CountsPerTargetIncludingMessagesWithoutAnswer) {
  const struct {
    const char* what;
    ScheduledFault fault;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<bool> answered;
  } cases[] = {
      {"wake frames count", {FaultKind::Drop, FaultTarget::Frame, 2}, {kWake, kIdentify, kIdentify}, {false, false, true}},
      {"a fault on a wake frame is spent", {FaultKind::Drop, FaultTarget::Frame, 1}, {kWake, kIdentify}, {false, true}},
      {"retries count", {FaultKind::Drop, FaultTarget::Request, 1},
       {testing::Bytes(":0100000520DA"), testing::Bytes(":0100000520DA")}, {false, true}},
      {"frames and records count apart", {FaultKind::Drop, FaultTarget::Request, 1},
       {kIdentify, testing::Bytes(DataLine(0x200)), testing::Bytes(":0100000520DA")}, {true, true, false}},
  };
  for (const auto& c : cases) {
    startWith({c.fault});
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(ask(c.messages[i]).has_value(), c.answered[i]) << c.what << ", message " << i + 1;
    }
  }
}

TEST_F(FaultTest, CorruptAndMismatchSpoilFramesAndRequestAnswers) {
  for (FaultKind kind : {FaultKind::Corrupt, FaultKind::Mismatch}) {
    startWith({{kind, FaultTarget::Frame, 1}, {kind, FaultTarget::Request, 1}});
    const auto frame = ask(kIdentify);
    ASSERT_TRUE(frame);
    const std::vector<uint8_t> bytes(frame->begin(), frame->end());
    EXPECT_NE(Crc8(std::span(bytes).first(7)), bytes[7]) << FaultKindName(kind);
    const auto info = ask(":0100000520DA");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 23u);
    EXPECT_FALSE(ParseRecordLine(*info)) << FaultKindName(kind);
  }
}

TEST_F(FaultTest, RatesAreRepeatableUnderASeed) {
  const auto answeredPattern = [this](double probability, uint32_t seed) {
    startWith({}, {{FaultKind::Drop, probability}}, seed);
    std::string pattern;
    for (int i = 0; i < 64; ++i) pattern += ask(kIdentify) ? 'a' : '-';
    return pattern;
  };
  EXPECT_EQ(answeredPattern(0.0, 1), std::string(64, 'a'));
  EXPECT_EQ(answeredPattern(1.0, 1), std::string(64, '-'));
  const std::string half = answeredPattern(0.5, 7);
  EXPECT_EQ(answeredPattern(0.5, 7), half);
  EXPECT_NE(answeredPattern(0.5, 8), half);
  EXPECT_NE(half.find('a'), std::string::npos);
  EXPECT_NE(half.find('-'), std::string::npos);
}

}  // namespace
}  // namespace vek::sim
