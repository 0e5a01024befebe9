// A power cut due at a character of a record line under way. The cut strikes at its
// character, but only a data record line can be cut, and which kind of line it is shows only
// at its type pair: the cut waits for it there and is dated back to its character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "power_cut.h"
#include "sim_time.h"

namespace vek::sim {

struct LineCut {
  PowerCutPoint point;
  SimTime at;  // when its character arrived
};

class RecordLineWatch {
 public:
  // One more byte has arrived at `at`; `line` is the record line under way after it (empty
  // when none is). The cut that strikes with this byte, if any. Counts nothing: the caller
  // counts the record it cut off.
  std::optional<LineCut> step(std::span<const uint8_t> line, SimTime at, const PowerCutPlan& cuts);
  // The line under way is gone with the power.
  void reset();

 private:
  std::size_t chars_ = 0;  // of the line at the byte before
  std::optional<LineCut> pending_;
};

}  // namespace vek::sim
