// Where each platform keeps its update class: the start of flash region 0. Kept here,
// apart from the updater's device tables, so that the simulator does not inherit their faults.
#pragma once

#include <cstdint>
#include <optional>

namespace vek::sim {

// First byte address of region 0 for a known platform; 0 for the platforms without a
// region 0 (0 and 3); nothing for a platform code the logger family does not have.
std::optional<uint32_t> RegionZeroStart(uint16_t platform);

}  // namespace vek::sim
