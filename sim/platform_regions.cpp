/*
 * Finds a platform code by linear search in a fixed table. A listed code with start 0 stays
 * distinct from an unlisted one, which yields nothing.
 */
#include "platform_regions.h"

#include <array>
#include <utility>

namespace vek::sim {

namespace {

// A row removed without lowering the 17 would leave a zero-filled pair at the end.
constexpr std::array<std::pair<uint16_t, uint32_t>, 17> kRegionZero{{
    {0, 0x0000},  // "F1612 A": no region 0
    {1, 0x1000},
    {2, 0x1000},
    {3, 0x0000},  // "F1611 SD": no region 0
    {4, 0x1000},
    {5, 0x1000},
    {6, 0x1000},
    {7, 0x1000},
    {8, 0x1900},
    {9, 0x1000},
    {10, 0x1000},
    {11, 0x1900},
    {12, 0x1800},
    {13, 0x1800},
    {14, 0x1800},
    {15, 0x1800},
    {0xFFFE, 0x1000},  // "F1611 C-SP"
}};

}  // namespace

std::optional<uint32_t> RegionZeroStart(uint16_t platform) {
  for (const auto& [code, start] : kRegionZero) {
    if (code == platform) return start;
  }
  return std::nullopt;
}

}  // namespace vek::sim
