// Line timing at a given baud rate.
#include <gtest/gtest.h>

#include <chrono>

#include "line_pacer.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;

TEST(LinePacer, BytesAndAnswersTakeTheirLineTime) {
  LinePacer line(9600);
  const auto byte = line.byteTime();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(byte).count(), 1041);

  const SimTime t0 = SimTime{} + 1h;
  // Eight bytes read at once arrive one byte time apart.
  SimTime last{};
  for (int i = 0; i < 8; ++i) last = line.arrival(t0);
  EXPECT_EQ(last, t0 + 8 * byte);
  // A byte read long after the line went quiet needs only its own time.
  EXPECT_EQ(line.arrival(t0 + 1s), t0 + 1s + byte);

  // Answers queue behind each other on the line.
  EXPECT_EQ(line.delivery(t0, 8), t0 + 8 * byte);
  EXPECT_EQ(line.delivery(t0, 13), t0 + 21 * byte);
}

TEST(LinePacer, NoBaudMeansNoDelay) {
  LinePacer line(0);
  const SimTime t0 = SimTime{} + 1h;
  EXPECT_EQ(line.arrival(t0), t0);
  EXPECT_EQ(line.arrival(t0), t0);
  EXPECT_EQ(line.delivery(t0, 139), t0);
}

}  // namespace
}  // namespace vek::sim
