#include "link/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vek {
namespace {

using namespace std::chrono_literals;

// A poll() on remaining() must never wake before the deadline: whatever the clock reads just
// after the call, remaining() was at least the real time left. Truncating to whole
// milliseconds would fail this by the fraction of a millisecond that has already passed.
TEST(DeadlineTest, RemainingNeverShorterThanTheTimeLeftNorLongerThanAsked) {
  for (std::chrono::milliseconds fromNow : {1ms, 7ms, 200ms, 1000ms}) {
    SCOPED_TRACE(fromNow.count());
    const Deadline deadline(fromNow);
    const std::chrono::milliseconds left = deadline.remaining();
    const Deadline::Clock::time_point after = Deadline::Clock::now();
    if (after < deadline.at()) {
      EXPECT_GE(left, deadline.at() - after);
    }
    EXPECT_LE(left, fromNow);
  }
}

TEST(DeadlineTest, PastOrZeroDeadlineIsExpiredWithNothingLeft) {
  for (std::chrono::milliseconds fromNow : {0ms, -1ms, -500ms}) {
    SCOPED_TRACE(fromNow.count());
    const Deadline deadline(fromNow);
    EXPECT_TRUE(deadline.expired());
    EXPECT_EQ(deadline.remaining(), 0ms);
  }
}

TEST(DeadlineTest, ExpiresOnceItsTimeHasComeAndNotBefore) {
  const Deadline deadline(30ms);
  const Deadline later(60s);
  EXPECT_FALSE(later.expired());
  EXPECT_GT(later.remaining(), 0ms);

  std::this_thread::sleep_until(deadline.at());
  EXPECT_TRUE(deadline.expired());
  EXPECT_EQ(deadline.remaining(), 0ms);
  EXPECT_FALSE(later.expired());
}

}  // namespace
}  // namespace vek
