#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vek {

// One region of a platform's flash; an unused region has Used false and both addresses 0.
struct TMemoryRegion {
  bool Used;
  int32_t StartAddr;
  int32_t EndAddr;  // inclusive
};

using TMemoryLayout = std::array<TMemoryRegion, 7>;

// The value the Valid* lookups give for a code that is in none of the tables.
inline constexpr uint16_t kInvalidCode = 0xFFFF;

// Names of device class, platform and print codes; "?" for a code not in the table.
std::string ClassToStr(uint16_t vekClass);
std::string PlatformToStr(uint16_t platform);
std::string PrintToStr(uint16_t print);

// The code itself when its table names it, else kInvalidCode. The tables are the only
// definition of validity: there is deliberately no range test.
uint16_t ValidClass(uint16_t vekClass);
uint16_t ValidPlatform(uint16_t platform);
uint16_t ValidPrint(uint16_t print);

// Clears all seven regions, then fills those the platform has; an unknown platform
// leaves the layout all zero.
void GetMemoryLayout(uint16_t platform, TMemoryLayout& layout);

}  // namespace vek
