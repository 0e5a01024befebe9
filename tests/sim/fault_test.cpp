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

  const auto lost = ParseScheduledFault("lost-echo@record:3");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->kind, FaultKind::LostEcho);
  // Going through the full list of kinds checks that each printed name is also accepted as input,
  // so a kind added to the list is covered here too.
  for (FaultKind kind : AllFaultKinds()) {
    const std::string name(FaultKindName(kind));
    EXPECT_EQ(ParseFaultRate(name + "=0.5").value_or(FaultRate{FaultKind::Drop, 0}).kind, kind) << name;
  }

  // Counting starts at 1, so 0 is refused. The others have an empty count, an unknown target, an
  // unknown kind, trailing text, no target and no count.
  for (const char* bad : {"drop@record:0", "drop@record:", "drop@line:1", "lose@frame:1", "drop@frame:1x", "drop:1",
                          "drop@frame"}) {
    EXPECT_FALSE(ParseScheduledFault(bad)) << bad;
  }
  // A rate must be a whole number text within 0 to 1: out of range, empty, followed by other text,
  // of an unknown kind or without a value, it is refused.
  for (const char* bad : {"drop=1.5", "drop=-0.1", "drop=", "drop=0.5x", "lose=0.5", "drop"}) {
    EXPECT_FALSE(ParseFaultRate(bad)) << bad;
  }
}

// `bent` is `sent` with 1 to kMaxGarbageBytes bytes inserted in one place.
bool IsGarbled(const std::string& sent, const std::string& bent) {
  // This check comes first so that the subtraction below cannot wrap and at + extra never passes
  // the end of `bent`, where substr would throw.
  if (bent.size() <= sent.size() || bent.size() > sent.size() + kMaxGarbageBytes) return false;
  const std::size_t extra = bent.size() - sent.size();
  // Cuts `extra` bytes out at each position and compares the rest. For "abcd" and "abXcd", extra
  // is 1 and the cut at 2 leaves "ab" + "cd", a match.
  for (std::size_t at = 0; at <= sent.size(); ++at) {
    if (bent.substr(0, at) + bent.substr(at + extra) == sent) return true;
  }
  return false;
}

// `bent` is `sent` with one run of its bytes repeated right after itself (the whole of it too).
bool IsDuplicated(const std::string& sent, const std::string& bent) {
  // Tries each non-empty run [from, to). For "abcd" with from 1 and to 3 the candidate is "abc" +
  // "bc" + "d", so "abcbcd" matches; from 0 and to 4 is the whole text twice.
  for (std::size_t from = 0; from < sent.size(); ++from) {
    for (std::size_t to = from + 1; to <= sent.size(); ++to) {
      if (sent.substr(0, to) + sent.substr(from, to - from) + sent.substr(to) == bent) return true;
    }
  }
  return false;
}

class FaultTest : public testing::LoggerFixture {
 protected:
  // Builds a new logger, so message counts and the random sequence start over with each call. It
  // starts in the BL3 bootloader because that answers frames, requests and data records alike,
  // which lets a fault strike any of the three targets.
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
  // The three lines differ in address, so an echo of the wrong record cannot pass for the right
  // one.
  const std::string first = DataLine(0x0200), second = DataLine(0x0201, 0x40), third = DataLine(0x0202);
  const struct {
    FaultKind kind;
    std::function<void(const std::optional<std::string>&)> checkSecond;
    bool thirdAnswered;
  } cases[] = {
      {FaultKind::Drop, [](const auto& a) { EXPECT_EQ(a, std::nullopt); }, true},
      {FaultKind::Corrupt,
       [&](const auto& a) {
         // ASSERT_TRUE leaves only this lambda, not the test: it guards the dereferences below,
         // and the loop still goes on to the third record.
         ASSERT_TRUE(a);
         EXPECT_EQ(a->size(), second.size());
         EXPECT_EQ(a->substr(0, a->size() - 2), second.substr(0, second.size() - 2)) << "only the checksum differs";
         EXPECT_FALSE(ParseRecordLine(*a)) << "checksum still right";
       },
       true},
      {FaultKind::Mismatch,
       [&](const auto& a) {
         // AnswerData yields bytes only if the line parses, checksum included. A mismatch on a
         // record is therefore a well-formed echo with wrong content, which only a comparison with
         // the sent data can reveal.
         const auto data = AnswerData(a);
         ASSERT_TRUE(data) << "a mismatching echo keeps a valid checksum";
         const auto sent = ParseRecordLine(second)->data;
         int differing = 0;
         for (std::size_t i = 0; i < sent.size(); ++i) differing += (*data)[i] != sent[i];
         EXPECT_EQ(differing, 1);
       },
       true},
      {FaultKind::Silent, [](const auto& a) { EXPECT_EQ(a, std::nullopt); }, false},
      {FaultKind::LostEcho, [](const auto& a) { EXPECT_EQ(a, std::nullopt); }, true},
      {FaultKind::Truncate,
       [&](const auto& a) {
         ASSERT_TRUE(a);
         EXPECT_FALSE(a->empty());
         EXPECT_LT(a->size(), second.size());
         EXPECT_EQ(*a, second.substr(0, a->size()));
       },
       true},
      {FaultKind::Garbage, [&](const auto& a) { EXPECT_TRUE(a && IsGarbled(second, *a)) << a.value_or("-"); }, true},
      {FaultKind::Duplicate, [&](const auto& a) { EXPECT_TRUE(a && IsDuplicated(second, *a)) << a.value_or("-"); },
       true},
      {FaultKind::Delay, [&](const auto& a) { EXPECT_EQ(a, second) << "late, but whole"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FaultKindName(c.kind)));
    // The count of 2 makes the fault skip the first record and strike the second; the third then
    // shows whether the fault is over. Only Silent still holds there, as no wait is scripted
    // within its 100 ms.
    startWith({{c.kind, FaultTarget::Record, 2}});
    EXPECT_EQ(ask(first), first);
    c.checkSecond(ask(second));
    EXPECT_EQ(ask(third).has_value(), c.thirdAnswered);
    // Records address 64-byte blocks while the flash map is keyed by byte address: 0x0201 * 64 =
    // 0x8040. This holds for the kinds that send no answer as well, so a missing echo does not
    // mean that nothing was stored.
    EXPECT_EQ(sim->model().flash().blocks().count(0x0201 * 64), 1u) << "the struck record still took effect";
    EXPECT_NE(std::find(trace.begin(), trace.end(), "fault " + std::string(FaultKindName(c.kind)) + " record 2"),
              trace.end());
  }
}

// The random shapes stay within their kind over many draws, and a seed repeats them exactly.
TEST_F(FaultTest, ShapedAnswersKeepTheirKindAndRepeatUnderASeed) {
  const struct {
    FaultKind kind;
    bool (*fits)(const std::string& sent, const std::string& bent);
  } cases[] = {
      {FaultKind::Truncate,
       [](const std::string& sent, const std::string& bent) {
         // rfind with start position 0 can match only at the front, so this is a prefix test: the
         // answer must be cut at its end, and may be neither empty nor whole.
         return !bent.empty() && bent.size() < sent.size() && sent.rfind(bent, 0) == 0;
       }},
      {FaultKind::Garbage, IsGarbled},
      {FaultKind::Duplicate, IsDuplicated},
  };
  constexpr int kRecords = 40;
  for (const auto& c : cases) {
    // Runs 40 records with every answer struck and returns what came back, so that whole runs can
    // be compared between seeds.
    const auto answers = [&](uint32_t seed) {
      startWith({}, {{c.kind, 1.0}}, seed);
      std::vector<std::string> all;
      for (int i = 0; i < kRecords; ++i) {
        // Address and first data byte both change with i, from 0x0200 to 0x0227, so the shapes are
        // drawn over different lines.
        const std::string line = DataLine(static_cast<uint16_t>(0x0200 + i), static_cast<uint8_t>(i));
        const auto answer = ask(line);
        EXPECT_TRUE(answer && c.fits(line, *answer)) << FaultKindName(c.kind) << ": " << answer.value_or("-");
        // An empty entry stands in for a missing answer and keeps the later ones at their
        // positions.
        all.push_back(answer.value_or(""));
      }
      return all;
    };
    const auto first = answers(5);
    EXPECT_EQ(answers(5), first) << FaultKindName(c.kind);
    // One differing answer among the 40 is enough here, whereas the same seed must repeat all of
    // them.
    EXPECT_NE(answers(6), first) << FaultKindName(c.kind);
  }
}

TEST_F(FaultTest, DelayedAnswersLeaveJustAfterTheHostStoppedWaiting) {
  // The host waits 200 ms plus 1 ms per awaited character.
  const struct {
    // The limits follow from the answer lengths: a frame has 8 bytes (208 ms), the info answer 23
    // characters (223 ms), and a record with 64 data bytes 1 + 8 + 128 + 2 = 139 characters (339
    // ms).
    FaultTarget target;
    std::vector<uint8_t> message;
    std::chrono::milliseconds hostGivesUpAfter;
  } cases[] = {
      {FaultTarget::Frame, kIdentify, 208ms},
      {FaultTarget::Request, testing::Bytes(":0100000520DA"), 223ms},
      {FaultTarget::Record, testing::Bytes(DataLine(0x0200)), 339ms},
  };
  for (const auto& c : cases) {
    startWith({{FaultKind::Delay, c.target, 1}});
    // Sent through the host directly because ask() keeps only the bytes and loses the delay.
    const auto actions = host->send(c.message);
    ASSERT_EQ(actions.size(), 1u) << FaultTargetName(c.target);
    // The lower bound is strict: an answer leaving exactly at the limit could still be taken in
    // time. For a request the delay must lie above 223 ms and at most at 273 ms.
    EXPECT_GT(actions[0].delay, c.hostGivesUpAfter) << FaultTargetName(c.target);
    EXPECT_LE(actions[0].delay, c.hostGivesUpAfter + 50ms) << FaultTargetName(c.target) << ": far too late";
    const auto next = host->send(c.message);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].delay, SimClock::duration::zero()) << "only the struck answer is late";
  }
}

TEST_F(FaultTest, SilenceEndsAfterItsTime) {
  startWith({{FaultKind::Silent, FaultTarget::Frame, 1}});
  EXPECT_EQ(ask(kIdentify), std::nullopt);
  // The silence set by startWith is 100 ms. At 99 ms the logger is still quiet, at exactly 100 ms
  // it answers, and the messages sent in between have not prolonged the silence.
  host->wait(99ms);
  EXPECT_EQ(ask(kIdentify), std::nullopt);
  host->wait(1ms);
  EXPECT_TRUE(ask(kIdentify));
}

TEST_F(FaultTest, UnplugAsksForTheDeviceToGoAndSendsNothing) {
  startWith({{FaultKind::Unplug, FaultTarget::Request, 1}});
  // ask() expects every action to be a Send and would fail on the Unplug, so the first message
  // bypasses it.
  const auto actions = host->send(":0100000520DA");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, SimAction::Kind::Unplug);
  EXPECT_TRUE(ask(":0100000520DA")) << "the logger came back answering";
}

TEST_F(FaultTest, CountsPerTargetIncludingMessagesWithoutAnswer) {
  const struct {
    const char* what;
    ScheduledFault fault;
    // Both lists run in step: answered[i] belongs to messages[i], so they need the same length.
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
  // Each target has its own counter, which moves on with every message of that target. In the
  // first case the wake frame is number 1, so the first identify is number 2 and is dropped. In
  // the last case the identify and the data record leave the request counter alone, so the request
  // is still number 1 and gets no answer.
  for (const auto& c : cases) {
    startWith({c.fault});
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(ask(c.messages[i]).has_value(), c.answered[i]) << c.what << ", message " << i + 1;
    }
  }
}

TEST_F(FaultTest, CorruptAndMismatchSpoilFramesAndRequestAnswers) {
  for (FaultKind kind : {FaultKind::Corrupt, FaultKind::Mismatch}) {
    // Frames and requests are counted apart, so one logger can hold both faults, each striking the
    // first message of its target.
    startWith({{kind, FaultTarget::Frame, 1}, {kind, FaultTarget::Request, 1}});
    const auto frame = ask(kIdentify);
    ASSERT_TRUE(frame);
    const std::vector<uint8_t> bytes(frame->begin(), frame->end());
    // The last of the 8 bytes is the CRC-8 over the first seven. Unlike on a data record, a
    // mismatch here breaks the checksum too.
    EXPECT_NE(Crc8(std::span(bytes).first(7)), bytes[7]) << FaultKindName(kind);
    const auto info = ask(":0100000520DA");
    ASSERT_TRUE(info);
    // The length stays that of an intact info answer with 6 data bytes, 1 + 8 + 12 + 2 = 23; only
    // the content is spoiled.
    EXPECT_EQ(info->size(), 23u);
    EXPECT_FALSE(ParseRecordLine(*info)) << FaultKindName(kind);
  }
}

TEST_F(FaultTest, RatesAreRepeatableUnderASeed) {
  // Turns 64 identifies into a string with one character per message, so two runs compare at a
  // glance and a failure shows where they part.
  const auto answeredPattern = [this](double probability, uint32_t seed) {
    startWith({}, {{FaultKind::Drop, probability}}, seed);
    std::string pattern;
    for (int i = 0; i < 64; ++i) pattern += ask(kIdentify) ? 'a' : '-';
    return pattern;
  };
  // The ends of the range are exact: 0 never strikes and 1 strikes every message, whatever the
  // seed draws.
  EXPECT_EQ(answeredPattern(0.0, 1), std::string(64, 'a'));
  EXPECT_EQ(answeredPattern(1.0, 1), std::string(64, '-'));
  const std::string half = answeredPattern(0.5, 7);
  EXPECT_EQ(answeredPattern(0.5, 7), half);
  EXPECT_NE(answeredPattern(0.5, 8), half);
  // Both outcomes must occur, otherwise a generator stuck on one side would pass the repeat check
  // above.
  EXPECT_NE(half.find('a'), std::string::npos);
  EXPECT_NE(half.find('-'), std::string::npos);
}

}  // namespace
}  // namespace vek::sim
