// The worker's life: open, wake, Process, close, exactly one final notification, and the
// progress it posts on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/evek.h"
#include "link/notification_queue.h"
#include "link/run_options.h"
#include "scripted_port.h"

namespace vek::test {
namespace {

using ::testing::ElementsAre;
using ms = std::chrono::milliseconds;
constexpr ms kHangBound{10000};

// What the test worker's Process does; set before the worker is started.
std::function<void(TCommThread&)> g_process;

class BehavingWorker : public TCommThread {
 public:
  using TCommThread::TCommThread;
  using TCommThread::SetProgress;

 protected:
  void Process() override { g_process(*this); }
};

// Remembers, for each notification, whether the port was closed when it was posted.
class RecordingTarget final : public NotificationTarget {
 public:
  explicit RecordingTarget(std::shared_ptr<PortScript> s) : script_(std::move(s)) {}
  void post(int32_t code, int32_t value) noexcept override {
    bool closed;
    {
      std::lock_guard l(script_->m);
      closed = script_->closed;
    }
    closedAtPost_.push_back(closed);  // only the worker thread posts
    queue_.post(code, value);
  }
  // Collects notifications up to and including the final one.
  std::vector<std::pair<int32_t, int32_t>> RunToEnd() {
    std::vector<std::pair<int32_t, int32_t>> seen;
    while (auto n = queue_.wait(kHangBound)) {
      seen.emplace_back(n->code, n->value);
      if (IsFinalNotification(n->code)) break;
    }
    EXPECT_TRUE(TCommThread::WaitUntilNoneLive(kHangBound));
    return seen;
  }
  std::vector<bool> closedAtPost_;

 private:
  std::shared_ptr<PortScript> script_;
  NotificationQueue queue_;
};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunOptions(); }
  void TearDown() override {
    ResetRunOptions();
    g_process = nullptr;
  }
  template <class Base = BehavingWorker>
  std::vector<std::pair<int32_t, int32_t>> Run(const std::string& port, int32_t cmd = 7) {
    auto* w = new ScriptedWorker<Base>(&target, cmd, port, script, sleeps);
    w->Resume();
    return target.RunToEnd();
  }
  std::shared_ptr<PortScript> script = std::make_shared<PortScript>();
  std::shared_ptr<std::vector<ms>> sleeps = std::make_shared<std::vector<ms>>();
  RecordingTarget target{script};
};

using Notes = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(WorkerTest, MissingPortGivesOnly10With10AndSendsNothing) {
  g_process = [](TCommThread&) { ADD_FAILURE() << "Process must not run"; };
  EXPECT_EQ(Run("missing"), (Notes{{10, 10}}));
  EXPECT_TRUE(script->Writes().empty());
}

TEST_F(WorkerTest, WakesTwiceThenProcessThenClosesBeforeSuccess) {
  g_process = [this](TCommThread&) {
    EXPECT_EQ(script->Writes().size(), 2u) << "both wake frames before Process";
  };
  EXPECT_EQ(Run("scripted", 7), (Notes{{0, 7}}));
  EXPECT_THAT(script->Writes(), ElementsAre(Bytes(8, 0), Bytes(8, 0)));
  EXPECT_THAT(*sleeps, ElementsAre(ms(100), ms(100)));
  EXPECT_EQ(script->reads, 0) << "wake frames await no answer";
  EXPECT_THAT(target.closedAtPost_, ElementsAre(true));
}

TEST_F(WorkerTest, EndOfRunByExceptionKind) {
  struct Case {
    const char* name;
    std::function<void(TCommThread&)> process;
    Notes expected;
  } cases[] = {
      {"retries used up", [](TCommThread&) { throw EVek(err::kNoAnswer); }, {{13, 7}}},
      {"cancel", [](TCommThread&) { throw EVek(err::kCancelled); }, {{10, 20}}},
      {"port call failed", [](TCommThread&) { throw EVek(err::kPortIo, "ReadFile"); }, {{10, 11}}},
      {"echo differs", [](TCommThread&) { throw EVek(err::kEchoMismatch); }, {{10, 44}}},
      {"other error", [](TCommThread&) { throw std::runtime_error("conversion"); }, {{10, 0}}},
      {"not even a std::exception", [](TCommThread&) { throw 42; }, {{10, 0}}},
  };
  for (const auto& c : cases) {
    script = std::make_shared<PortScript>();
    RecordingTarget t(script);
    g_process = c.process;
    auto* w = new ScriptedWorker<BehavingWorker>(&t, 7, "scripted", script, nullptr);
    w->Resume();
    EXPECT_EQ(t.RunToEnd(), c.expected) << c.name;
    EXPECT_THAT(t.closedAtPost_, ElementsAre(true)) << c.name;
  }
}

TEST_F(WorkerTest, BaseWorkerHasNoProcessOfItsOwn) {
  EXPECT_EQ(Run<TCommThread>("scripted"), (Notes{{10, 0}}));
}

// A stop asked for before the worker began (between the front end's last look at the flag
// and the start of a repeat): the port is not even opened, so that a pulled adapter cannot
// turn the cancel into "port not ready", nor an open act on the logger's modem lines.
TEST_F(WorkerTest, CancelBeforeTheStartOpensNoPort) {
  g_process = [](TCommThread&) { ADD_FAILURE() << "Process must not run"; };
  for (const char* port : {"scripted", "missing"}) {
    SCOPED_TRACE(port);
    ResetRunOptions();
    script = std::make_shared<PortScript>();
    RecordingTarget t(script);
    CancelRequested = true;
    auto* w = new ScriptedWorker<BehavingWorker>(&t, 7, port, script, nullptr);
    w->Resume();
    EXPECT_EQ(t.RunToEnd(), (Notes{{10, 20}}));
    EXPECT_EQ(script->opens, 0);
  }
}

TEST_F(WorkerTest, CancelBeforeWakeEndsWith20AfterClose) {
  g_process = [](TCommThread&) { ADD_FAILURE() << "Process must not run"; };
  script->onOpen = [] { CancelRequested = true; };  // lands while the port opens
  EXPECT_EQ(Run("scripted"), (Notes{{10, 20}}));
  EXPECT_EQ(script->opens, 1);
  EXPECT_TRUE(script->Writes().empty());
  EXPECT_THAT(target.closedAtPost_, ElementsAre(true));
}

TEST_F(WorkerTest, ProgressIsPostedOnlyWhenItChanges) {
  g_process = [](TCommThread& w) {
    auto& bw = static_cast<BehavingWorker&>(w);
    bw.SetProgress(0, 0);    // 0: same as after reset, nothing posted
    bw.SetProgress(5, 10);   // 495 div 10 = 49
    bw.SetProgress(5, 10);   // unchanged
    bw.SetProgress(-3, 10);  // clamped to 0
    bw.SetProgress(10, 10);  // 99
    bw.SetProgress(20, 10);  // clamped to 99, unchanged
    bw.SetProgress(1213, 1215);  // 98, the last step of the embedded image
  };
  EXPECT_EQ(Run("scripted", 3), (Notes{{1, 49}, {1, 0}, {1, 99}, {1, 98}, {0, 3}}));
}

TEST_F(WorkerTest, FactoryCreatesAndStartsTheWorker) {
  // The default factory creates the base worker on the real port: a path that does not
  // exist can never be opened.
  NotificationQueue q;
  TCommThread* marker = CommThreadClass(&q, 5, "/nonexistent-dir/ttyNONE");
  EXPECT_NE(marker, nullptr);
  auto n = q.wait(kHangBound);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->code, 10);
  EXPECT_EQ(n->value, 10);
  EXPECT_TRUE(TCommThread::WaitUntilNoneLive(kHangBound));
}

}  // namespace
}  // namespace vek::test
