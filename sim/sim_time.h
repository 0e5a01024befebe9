// The simulator's one clock. The model never reads it: every call gets its time passed in,
// so that tests can step through idle gaps and silent spells without sleeping.
#pragma once

#include <chrono>

namespace vek::sim {

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

}  // namespace vek::sim
