// The worker's thread: every start runs its function exactly once. A start whose thread ends
// without running it leaves the window waiting for a final notification that never comes. A
// detached std::thread of mingw-w64 lost one start in five hundred this way under Wine (one in
// two hundred under load).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "link/detached_thread.h"

namespace vek::test {
namespace {

constexpr int kStarts = 5000;
constexpr auto kRunWaitBound = std::chrono::seconds(10);

void CountRun(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

bool WaitForRun(const std::atomic<int>& counter) {
  const auto until = std::chrono::steady_clock::now() + kRunWaitBound;
  while (counter.load() == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(DetachedThreadTest, EveryStartRunsItsFunctionExactlyOnce) {
  // One at a time, each waited for with short sleeps, as the front ends wait for a worker: a
  // waiter that spins instead never showed the lost starts.
  auto runs = std::make_unique<std::atomic<int>[]>(kStarts);
  for (int i = 0; i < kStarts; ++i) {
    ASSERT_TRUE(StartDetachedThread(&CountRun, &runs[i])) << "start " << i;
    ASSERT_TRUE(WaitForRun(runs[i])) << "start " << i << " never ran its function";
  }
  // A second run of some start would show in its counter by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < kStarts; ++i) EXPECT_EQ(runs[i].load(), 1) << "start " << i;
}

}  // namespace
}  // namespace vek::test
