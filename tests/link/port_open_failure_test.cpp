// Why the port did not open, from the open itself through the worker to whoever started it,
// with the worker's notifications unchanged.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/notification_queue.h"
#include "link/run_options.h"
#include "link/serial_port.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

constexpr std::chrono::milliseconds kFailureWaitBound{20000};

// The final notification goes to the queue and the cause to failures. The mutex guards failures
// because the worker runs on its own thread while the test reads them.
class FailureKeepingTarget final : public NotificationTarget {
 public:
  void post(int32_t code, int32_t value) noexcept override { queue.post(code, value); }
  void portOpenFailed(const PortOpenFailure& failure) noexcept override {
    const std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(failure);
  }

  NotificationQueue queue;
  std::mutex mutex;
  std::vector<PortOpenFailure> failures;
};

class IdleWorker : public TCommThread {
 public:
  using TCommThread::TCommThread;

 protected:
  // Does nothing, so a run whose port did open would not end in the error 10 with 0 that the base
  // class gives.
  void Process() override {}
};

TEST(PortOpenFailureTest, TheOpenTellsTheCauseAndTheWorkerPassesItOn) {
  SimProcess sim;
  // Must stay alive through the whole loop: the port is held exclusively until this object is
  // destroyed, and the Busy case depends on that.
  const auto holder = OpenPort(sim.port(), kLoggerBaud);  // another program holds the port
  ASSERT_NE(holder, nullptr);
  const struct {
    std::string port;
    PortOpenCause cause;
  } cases[] = {
      {sim.dir() + "/no-such-port", PortOpenCause::NoSuchDevice},
      {"/dev/null", PortOpenCause::NotSerialPort},
      {sim.port(), PortOpenCause::Busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    PortOpenFailure failure;
    EXPECT_EQ(OpenPort(c.port, kLoggerBaud, failure), nullptr);
    EXPECT_EQ(failure.cause, c.cause);
    // Holds even for /dev/null, which opens but is no terminal.
    EXPECT_NE(failure.systemError, 0);
    EXPECT_NE(failure.text.find(c.port), std::string::npos) << failure.text;

    // A cancel request left set would end the run with 10 and 20 before the port is opened.
    ResetRunOptions();
    FailureKeepingTarget target;
    CreateCommThread<IdleWorker>(&target, 4, c.port);
    const auto n = target.queue.wait(kFailureWaitBound);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->code, note::kError);
    EXPECT_EQ(n->value, err::kPortNotReady);
    // The worker holds a pointer to target, which dies with this iteration, so the worker must be
    // gone first.
    EXPECT_TRUE(TCommThread::WaitUntilNoneLive(kFailureWaitBound));
    const std::lock_guard<std::mutex> lock(target.mutex);
    ASSERT_EQ(target.failures.size(), 1u);
    EXPECT_EQ(target.failures[0].cause, c.cause);
  }
}

}  // namespace
}  // namespace vek::test
