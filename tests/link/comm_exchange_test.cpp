// Command frames and record lines over a scripted port: what goes out, when an attempt
// counts as failed, how often it is tried, and which error ends it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/crc8.h"
#include "link/evek.h"
#include "link/run_options.h"
#include "scripted_port.h"

namespace vek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ms = std::chrono::milliseconds;

// Runs the exchanges on the test thread, straight against a scripted port.
class Harness : public TCommThread {
 public:
  // The port is put in place directly, so the exchanges work without one being opened by name. The
  // worker owns the port but shares the script with the test, which can still set replies and read
  // the writes later.
  explicit Harness(std::shared_ptr<PortScript> s) : TCommThread(nullptr, 7, "scripted") {
    FhPort = std::make_unique<ScriptedPort>(std::move(s));
  }
  using TCommThread::ExchangeFrame;
  using TCommThread::ExchangeRecord;
  using TCommThread::FRxBuffer;
  using TCommThread::FRxCnt;
  using TCommThread::GetRxText;
  using TCommThread::SendCommand;
  using TCommThread::SendRecord;
  // The pauses asked for, in order; retries are judged by their number and length.
  std::vector<ms> sleeps;

 protected:
  // Records the pause without waiting, so that the retry tests take no time.
  void Sleep(ms d) override { sleeps.push_back(d); }
};

// Needs exactly seven bytes, because the checksum is taken over seven whatever the list holds. It
// becomes the eighth byte.
Bytes Frame(std::initializer_list<uint8_t> first7) {
  Bytes f(first7);
  f.push_back(Crc8(f.data(), 7));
  return f;
}

class ExchangeTest : public ::testing::Test {
 protected:
  // CancelRequested and the other run options are global. Resetting them before and after keeps a
  // test that sets the cancel flag from stopping the next one.
  void SetUp() override { ResetRunOptions(); }
  void TearDown() override { ResetRunOptions(); }
  // Must stay declared before `worker`: members are initialised in this order, and the worker
  // takes the script.
  std::shared_ptr<PortScript> script = std::make_shared<PortScript>();
  Harness worker{script};
};

// Gives -1 when nothing was raised. Exceptions of other types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVek& e) {
    return e.iException;
  }
  return -1;
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVek& e) {
    return e.what();
  }
  return "<none>";
}

TEST(Crc8Test, KnownValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(Crc8(reinterpret_cast<const uint8_t*>(digits.data()), 9), 0xA1);
  const uint8_t zeros[7] = {};
  // Zeros give checksum 0 at any length, which is why the wake frame of eight zeros also has a
  // matching last byte.
  EXPECT_EQ(Crc8(zeros, 7), 0);
  EXPECT_EQ(Crc8(zeros, 0), 0);
  const uint8_t identify[7] = {0x81, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Crc8(identify, 7), 0xAA);
  // The high byte comes first: 0x66 * 256 + 0x15 = 26112 + 21 = 26133.
  EXPECT_EQ(BytesToWord(0x66, 0x15), 26133);
}

TEST_F(ExchangeTest, FrameBytes) {
  struct Case {
    uint8_t cmd;
    std::array<uint8_t, 6> args;
    Bytes expected;
  } cases[] = {
      {1, {0, 0, 0, 0, 0, 0}, {0x81, 0, 0, 0, 0, 0, 0, 0xAA}},
      {255, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0, 0}},  // wake: zeros whatever the arguments
      {2, {0x5A, 0, 0xA5, 0x3C, 0, 0}, Frame({0x82, 0x5A, 0, 0xA5, 0x3C, 0, 0})},
  };
  for (const auto& c : cases) {
    auto s = std::make_shared<PortScript>();
    Harness h(s);
    EXPECT_TRUE(h.SendCommand(false, c.cmd, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]));
    EXPECT_THAT(s->Writes(), ElementsAre(c.expected)) << "cmd " << int(c.cmd);
    EXPECT_EQ(s->reads, 0) << "no answer is read when none is expected";
  }
}

TEST_F(ExchangeTest, AnswerIsAcceptedOnlyWhenWholeAndCrcRight) {
  const Bytes good = Frame({0x81, 0, 0x66, 0x15, 3, 25, 0});
  Bytes badCrc = good;
  badCrc[7] ^= 1;
  const Bytes seven(good.begin(), good.begin() + 7);
  struct Case {
    const char* name;
    Bytes answer;
    bool accepted;
  } cases[] = {{"good", good, true}, {"bad crc", badCrc, false}, {"seven bytes", seven, false}, {"none", {}, false}};
  for (const auto& c : cases) {
    auto s = std::make_shared<PortScript>();
    s->replies.push_back(c.answer);
    Harness h(s);
    // ExchangeFrame is a single attempt that reports a bad answer as false; repeating it is left
    // to SendCommand.
    EXPECT_EQ(h.ExchangeFrame(true), c.accepted) << c.name;
    EXPECT_EQ(s->purges, 1) << "every exchange starts with a purge";
  }
}

TEST_F(ExchangeTest, IdentifyRetriesUntilGoodAnswer) {
  const Bytes good = Frame({0x81, 0, 0x66, 0x15, 3, 25, 0});
  Bytes badCrc = good;
  badCrc[7] ^= 0x40;
  // Three answers, each unusable in its own way, then a good one: four writes with three pauses
  // between them.
  script->replies = {badCrc, {}, Bytes(good.begin(), good.begin() + 7), good};
  EXPECT_TRUE(worker.SendCommand(true, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(script->Writes().size(), 4u);
  EXPECT_THAT(worker.sleeps, ElementsAre(ms(100), ms(100), ms(100)));
  EXPECT_EQ(BytesToWord(worker.FRxBuffer[2], worker.FRxBuffer[3]), 26133);
}

TEST_F(ExchangeTest, FiveFailedAttemptsRaise30) {
  EXPECT_EQ(CodeOf([&] { worker.SendCommand(true, 1, 0, 0, 0, 0, 0, 0); }), err::kNoAnswer);
  EXPECT_EQ(script->Writes().size(), 5u);
  // Five attempts but four pauses: after the last failure the error is raised without another
  // wait.
  EXPECT_THAT(worker.sleeps, ElementsAre(ms(100), ms(100), ms(100), ms(100)));
}

TEST_F(ExchangeTest, ShortFrameWriteIsRetriedButShortRecordWriteIsFatal) {
  // Makes just one write fall short, so the second attempt succeeds. The short write is counted
  // too, hence two writes here and three after the record.
  script->shortWrites = 1;
  EXPECT_TRUE(worker.SendCommand(false, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(script->Writes().size(), 2u);

  script->shortWrites = 1;
  EXPECT_EQ(MessageOf([&] { worker.SendRecord(":0100000520DA", 6, false); }), "WriteFile <> txCnt");
  EXPECT_EQ(script->Writes().size(), 3u) << "no further attempt after a short record write";
}

TEST_F(ExchangeTest, CancelBeforeFirstAttemptWritesNothing) {
  CancelRequested = true;
  EXPECT_EQ(CodeOf([&] { worker.SendCommand(true, 1, 0, 0, 0, 0, 0, 0); }), err::kCancelled);
  // The flag is checked before the first write, for records as well as for frames.
  EXPECT_EQ(CodeOf([&] { worker.SendRecord(":0100000520DA", 6, true); }), err::kCancelled);
  EXPECT_TRUE(script->Writes().empty());
}

TEST_F(ExchangeTest, CancelDuringRetriesStopsAtNextAttempt) {
  // Runs when the frame has been written, so the flag is set after the check for the first attempt
  // and is found before the second.
  script->respond = [](const Bytes&) {
    CancelRequested = true;  // the user presses Cancel while the first answer is awaited
    return Bytes{};
  };
  EXPECT_EQ(CodeOf([&] { worker.SendCommand(true, 1, 0, 0, 0, 0, 0, 0); }), err::kCancelled);
  EXPECT_EQ(script->Writes().size(), 1u);
}

TEST_F(ExchangeTest, FailingPortCallsRaise11NamingTheCall) {
  struct Case {
    bool PortScript::*flag;
    const char* message;
  } cases[] = {{&PortScript::failClear, "ClearCommError"},
               {&PortScript::failPurge, "PurgeComm"},
               {&PortScript::failWrite, "WriteFile"},
               {&PortScript::failRead, "ReadFile"}};
  for (const auto& c : cases) {
    for (bool record : {false, true}) {
      auto s = std::make_shared<PortScript>();
      (*s).*c.flag = true;
      Harness h(s);
      int32_t code = -1;
      std::string message;
      // Caught here and not through CodeOf and MessageOf, since both values are wanted from the
      // same call. Both calls await an answer, so that the read is reached and can fail.
      try {
        if (record)
          h.SendRecord(":0100000520DA", 6, false);
        else
          h.SendCommand(true, 1, 0, 0, 0, 0, 0, 0);
      } catch (const EVek& e) {
        code = e.iException;
        message = e.what();
      }
      EXPECT_EQ(code, err::kPortIo) << c.message;
      EXPECT_EQ(message, c.message) << (record ? "record" : "frame");
      EXPECT_TRUE(h.sleeps.empty()) << "an 11 is not retried";
    }
  }
}

// Answers of a record exchange: only length and checksum decide, the content is the caller's.
TEST_F(ExchangeTest, RecordAnswerJudgedByLengthAndChecksum) {
  // The checksum brings the byte sum to a multiple of 256: 06+0F+13 = 0x28 and 0x100 - 0x28 =
  // 0xD8. The colon is not part of the sum, so the row with # is accepted.
  const std::string info = ":06000000000F00130000D8";  // platform 15, print 19, info 0
  struct Case {
    const char* name;
    std::string answer;
    bool accepted;
  } cases[] = {
      {"valid info answer", info, true},
      {"first character not a colon", "#06000000000F00130000D8", true},
      {"one character short", info.substr(0, info.size() - 1), false},
      {"checksum one too high", ":06000000000F00130000D9", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    auto s = std::make_shared<PortScript>();
    s->replies.push_back(ToBytes(c.answer));
    Harness h(s);
    EXPECT_EQ(h.ExchangeRecord(":0100000520DA", 6), c.accepted) << c.name;
    // 11 fixed characters (colon, length, address, type, checksum) and two for each of the 6 data
    // bytes: 11 + 12 = 23.
    EXPECT_EQ(h.FRxCnt, 23) << "awaited length, whatever came: " << c.name;
    if (c.accepted) {
      EXPECT_EQ(h.GetRxText(), c.answer);
    }
  }
}

TEST_F(ExchangeTest, RecordWithoutAnswerSucceedsOnceWritten) {
  // A leftover count that the exchange must set to 0, or GetRxText would return old bytes.
  worker.FRxCnt = 99;
  EXPECT_TRUE(worker.ExchangeRecord(":0100000533C7", 0));
  EXPECT_EQ(worker.FRxCnt, 0);
  EXPECT_EQ(script->reads, 0);
  EXPECT_THAT(script->Writes(), ElementsAre(ToBytes(":0100000533C7")));
  EXPECT_EQ(worker.GetRxText(), "");
}

TEST_F(ExchangeTest, RecordRetriesThenGivesFalseOrRaises) {
  EXPECT_FALSE(worker.SendRecord(":0100000520DA", 6, false));
  EXPECT_EQ(script->Writes().size(), 5u);
  EXPECT_THAT(worker.sleeps, ElementsAre(ms(100), ms(100), ms(100), ms(100)));
  for (const auto& w : script->Writes()) EXPECT_EQ(w, ToBytes(":0100000520DA")) << "whole line each attempt";

  // The last argument decides how five failures end: false gives a false result, true raises
  // kNoAnswer.
  EXPECT_EQ(CodeOf([&] { worker.SendRecord(":0100000531C9", 1, true); }), err::kNoAnswer);
}

TEST_F(ExchangeTest, EchoOfADataRecordIsReadWhole) {
  std::string line = ":40020000";
  for (int i = 0; i < 64; ++i) line += "A5";
  // Kept to eight bits, as the record's checksum needs: 0x42 + 64 * 0xA5 ends in 0x82, so the
  // check byte is 0x100 - 0x82 = 0x7E.
  uint8_t sum = 0x40 + 0x02 + 0x00 + 0x00;
  for (int i = 0; i < 64; ++i) sum = static_cast<uint8_t>(sum + 0xA5);
  const char hex[] = "0123456789ABCDEF";
  const uint8_t check = static_cast<uint8_t>(0x100 - sum);
  line += hex[check >> 4];
  line += hex[check & 15];
  // The colon and two characters for each of 4 + 64 + 1 bytes: 1 + 2 * 69 = 139. The echo has the
  // same length, which the worker derives from the 64 data bytes it is told to await.
  ASSERT_EQ(line.size(), 139u);
  script->respond = [](const Bytes& sent) { return sent; };
  EXPECT_TRUE(worker.SendRecord(line, 64, true));
  EXPECT_EQ(worker.GetRxText(), line);
}

}  // namespace
}  // namespace vek::test
