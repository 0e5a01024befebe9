// The worker over a real pseudo-terminal, against the simulated logger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/comm_thread.h"
#include "link/crc8.h"
#include "link/notification_queue.h"
#include "link/run_options.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using ::testing::ElementsAre;
using Notes = std::vector<std::pair<int32_t, int32_t>>;
constexpr std::chrono::milliseconds kPtyRunBound{20000};

// Identifies the logger once, or cancels first when asked to.
class IdentifyWorker : public TCommThread {
 public:
  using TCommThread::TCommThread;
  // Static because CreateCommThread builds the worker itself and Run keeps no object to ask;
  // atomic because the worker thread and the test thread both use them.
  static inline std::atomic<bool> cancelFirst{false};
  static inline std::atomic<int> deviceClass{-1};

 protected:
  void Process() override {
    if (cancelFirst) CancelRequested = true;
    SendCommand(true, 1, 0, 0, 0, 0, 0, 0);
    // Answer bytes 2 and 3 carry the class, high byte first: 66 15 gives 0x6615, which is the
    // 26133 expected below.
    deviceClass = BytesToWord(FRxBuffer[2], FRxBuffer[3]);
  }
};

class WorkerPtyTest : public ::testing::Test {
 protected:
  // The statics outlast a test, so a leftover cancel or class would leak into the next one. No
  // two-byte class can equal -1.
  void SetUp() override {
    ResetRunOptions();
    IdentifyWorker::cancelFirst = false;
    IdentifyWorker::deviceClass = -1;
  }
  void TearDown() override { ResetRunOptions(); }

  // Collects notifications up to and including the final one. A wait that times out also ends the
  // loop, so a hung worker shows up as a short list.
  Notes Run(const std::string& port, int32_t cmd = 4) {
    NotificationQueue q;
    CreateCommThread<IdentifyWorker>(&q, cmd, port);
    Notes seen;
    while (auto n = q.wait(kPtyRunBound)) {
      seen.emplace_back(n->code, n->value);
      if (IsFinalNotification(n->code)) break;
    }
    // The worker was given a pointer to the local queue, so it has to be gone before q is
    // destroyed.
    EXPECT_TRUE(TCommThread::WaitUntilNoneLive(kPtyRunBound));
    return seen;
  }
};

TEST_F(WorkerPtyTest, WakesTwiceThenIdentifies) {
  SimProcess sim;
  EXPECT_EQ(Run(sim.port()), (Notes{{0, 4}}));
  EXPECT_EQ(IdentifyWorker::deviceClass, 26133);
  std::vector<std::string> frames;
  for (const auto& l : sim.trace())
    if (l.rfind("rx frame", 0) == 0) frames.push_back(l);
  EXPECT_THAT(frames, ElementsAre("rx frame 00 00 00 00 00 00 00 00", "rx frame 00 00 00 00 00 00 00 00",
                                  "rx frame 81 00 00 00 00 00 00 AA"));
}

TEST_F(WorkerPtyTest, SilentLoggerGivesRepeatWithTheCommandNumber) {
  // With probability 1 every answer is lost. Command 9 instead of the default 4 shows that the
  // value follows the command.
  SimProcess sim({"--fault-rate", "drop=1"});
  EXPECT_EQ(Run(sim.port(), 9), (Notes{{13, 9}}));
}

TEST_F(WorkerPtyTest, PortThatCannotBeOpenedGivesOnly10With10) {
  SimProcess sim;
  EXPECT_EQ(Run(sim.dir() + "/no-such-port"), (Notes{{10, 10}}));
  {
    // The inner scope closes this port before the last Run, which needs it free.
    const auto holder = OpenPort(sim.port(), kLoggerBaud);  // another program holds the port
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(Run(sim.port()), (Notes{{10, 10}}));
  }
  EXPECT_EQ(Run(sim.port()), (Notes{{0, 4}})) << "free again once the other program let go";
}

TEST_F(WorkerPtyTest, CancelEndsWith20AfterThePortIsClosed) {
  SimProcess sim;
  IdentifyWorker::cancelFirst = true;
  EXPECT_EQ(Run(sim.port()), (Notes{{10, 20}}));
  EXPECT_NE(OpenPort(sim.port(), kLoggerBaud), nullptr) << "the worker let go of the port";
}

}  // namespace
}  // namespace vek::test
