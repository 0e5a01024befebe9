/*
 * Translates device class, platform and print codes to names, checks codes against those same
 * names, and gives the flash regions of a platform. Everything rests on constant tables searched
 * from the front, so their order matters only if a code appears twice, when the first entry wins.
 * Adding a name to a table also makes its code valid. A new platform needs an entry in both the
 * name table and the layout table, as nothing ties the two together.
 */
#include "firmware/device_tables.h"

#include <algorithm>
#include <string_view>

namespace vek {
namespace {

// This doubles as the mark for "not found", so no table entry may use it as its name; such a code
// would count as invalid.
constexpr std::string_view kUnknownName = "?";

// The entry counts of the tables must match their contents. A count too high compiles, but adds
// entries with code 0 and an empty name; in the class table that would make code 0 valid, because
// an empty name differs from "?".
struct TCodeName {
  uint16_t Code;
  std::string_view Name;
};

// Device classes: what a logger or an image says it is. 26125 was never issued.
// 0xC800..0xC802 are reported by a logger that runs one of its bootloaders.
constexpr std::array<TCodeName, 42> kClassTable{{
    {26000, "Prototype"}, {26113, "VEK207D"},  {26114, "VEK86"},    {26115, "VEK318C"},
    {26116, "VEK318D"},   {26117, "VEK529"},   {26118, "VEK274"},   {26119, "VEK263"},
    {26120, "VEK651KX"},  {26121, "VEK651RT"}, {26122, "SD CARD"},  {26123, "VEK85"},
    {26124, "VEK87"},     {26126, "VEK526"},   {26127, "VEK89"},    {26128, "VEK90KX"},
    {26129, "VEK652KX"},  {26130, "VEK652RT"}, {26131, "VEK90RT"},  {26132, "VEK652NQ"},
    {26133, "VEK720"},    {26134, "VEK92"},    {26135, "VEK207PL"}, {26136, "VEK93"},
    {26137, "VEK651PL"},  {26138, "VEK176"},   {26139, "VEK177"},   {26140, "VEK295"},
    {26141, "VEK94"},     {26142, "VEK95"},    {26143, "VEK95KX"},  {26144, "VEK96"},
    {26145, "VEK209PL"},  {26146, "holVAR2"},  {26147, "holVAR1"},  {26148, "holVAR3"},
    {26149, "VEKARCO"},   {26150, "VEK97"},    {26151, "VEK284"},   {0xC800, "BL"},
    {0xC801, "BL2"},      {0xC802, "BL3"},
}};

// Platforms: the logger's microcontroller, named by its part number without the family
// prefix and a variant suffix. 0xFFFE is -2 as a signed 16-bit code.
constexpr std::array<TCodeName, 17> kPlatformTable{{
    {0, "F1612 A"},   {1, "F1612 B"},   {2, "F2617 B"},   {3, "F1611 SD"},  {4, "F1611 B"},
    {5, "F1610 B"},   {6, "F1611 C"},   {7, "F2617 C"},   {8, "F5528 A"},   {9, "F1611 D"},
    {10, "F2274 A"},  {11, "F5340 SD"}, {12, "F5328 A"},  {13, "F5419 A"},  {14, "F5438 A"},
    {15, "F5438 WD"}, {0xFFFE, "F1611 C-SP"},
}};

// Prints: the logger's circuit board.
constexpr std::array<TCodeName, 29> kPrintTable{{
    {0, "A0"}, {1, "A1"}, {2, "A2"}, {3, "B3"},
    {4, "C1"}, {5, "A3"}, {6, "A5"}, {7, "C2"},
    {8, "D1"}, {9, "C3"}, {10, "A6/A7/A8"}, {11, "N1/2 Display"},
    {12, "A7/A8 (VEK85)"}, {13, "PM0"}, {14, "N1/2 DAC"}, {15, "PB0"},
    {16, "E3"}, {17, "B5"}, {18, "A9"}, {19, "A10"},
    {20, "C5"}, {21, "C6"}, {22, "AR9"}, {23, "PM3"},
    {24, "A9 (VEK95)"}, {25, "A9 (VEK95KX)"}, {26, "A10 (VEK96)"}, {27, "A10 (VEK96D)"},
    {28, "A10 (holVAR1 v2)"},
}};

// A region's number is its position in Regions, 0 to 6, so an unused region in the middle must be
// filled with kNone to keep the later ones in place.
struct TPlatformLayout {
  uint16_t Platform;
  TMemoryLayout Regions;
};

// Its StartAddr is 0. Platforms 0 and 3 have this as region 0, so a caller reading only that
// address gets 0 and must look at Used to tell that the region is absent.
constexpr TMemoryRegion kNone{false, 0, 0};
// The last address is part of the region: R(0x1000, 0x107F) covers 128 bytes. Addresses need more
// than 16 bits because region 6, where present, starts at 0x10000.
constexpr TMemoryRegion R(int32_t first, int32_t last) { return {true, first, last}; }

// Flash regions of every platform, first to last byte address. The update sequence reads
// only StartAddr of region 0 (where the logger keeps its update class). Regions may
// overlap (13, 14, 0xFFFE); platforms 6 and 0xFFFE differ only in where region 5 starts.
constexpr std::array<TPlatformLayout, 17> kLayoutTable{{
    {0, {kNone, R(0x1000, 0x107F), R(0x1080, 0x10FF), kNone, kNone, R(0x2500, 0xF7FF), kNone}},
    {1, {R(0x1000, 0x107F), R(0x1080, 0x10FF), R(0x2600, 0x27FF), kNone, kNone,
         R(0x2800, 0xF7FF), kNone}},
    {2, {R(0x1000, 0x103F), R(0x1040, 0x10BF), R(0x3200, 0x33FF), R(0x3100, 0x31FF), kNone,
         R(0x3400, 0xF7FF), kNone}},
    {3, {kNone, R(0x1000, 0x107F), R(0x1080, 0x10FF), kNone, kNone, R(0x8000, 0xF7FF), kNone}},
    {4, {R(0x1000, 0x107F), R(0x1080, 0x10FF), R(0x4200, 0x43FF), kNone, kNone,
         R(0x4400, 0xF7FF), kNone}},
    {5, {R(0x1000, 0x107F), R(0x1080, 0x10FF), R(0x8200, 0x83FF), kNone, kNone,
         R(0x8400, 0xF7FF), kNone}},
    {6, {R(0x1000, 0x107F), R(0x1080, 0x10FF), R(0x4200, 0x43FF), R(0x4000, 0x41FF),
         R(0x4400, 0x45FF), R(0x4600, 0xF7FF), kNone}},
    {7, {R(0x1000, 0x103F), R(0x1040, 0x10BF), R(0x3200, 0x33FF), R(0x3100, 0x31FF), kNone,
         R(0x3A00, 0xF7FF), R(0x10000, 0x19FFF)}},
    {8, {R(0x1900, 0x197F), R(0x1880, 0x18FF), R(0x1800, 0x187F), kNone, kNone,
         R(0x4400, 0xF7FF), R(0x10000, 0x243FF)}},
    {9, {R(0x1000, 0x10FF), R(0x4000, 0x41FF), R(0x4200, 0x43FF), R(0x4400, 0x45FF),
         R(0x4600, 0x49FF), R(0x4A00, 0xF7FF), kNone}},
    {10, {R(0x1000, 0x103F), kNone, R(0x1040, 0x107F), R(0x1080, 0x10BF), kNone,
          R(0x8000, 0xF7FF), kNone}},
    {11, {R(0x1900, 0x197F), R(0x1880, 0x18FF), R(0x1800, 0x187F), kNone, kNone,
          R(0x4400, 0xF7FF), R(0x10000, 0x143FF)}},
    {12, {R(0x1800, 0x187F), R(0x4400, 0x45FF), R(0x4600, 0x47FF), kNone, kNone,
          R(0x4A00, 0xF7FF), R(0x10000, 0x243FF)}},
    {13, {R(0x1800, 0x187F), kNone, R(0x5C00, 0x83FF), kNone, kNone, R(0x5C00, 0xF7FF),
          R(0x10000, 0x25BFF)}},
    {14, {R(0x1800, 0x187F), kNone, R(0x5C00, 0x7FFF), kNone, kNone, R(0x5C00, 0xF7FF),
          R(0x10000, 0x45BFF)}},
    {15, {R(0x1800, 0x187F), R(0x5C00, 0x63FF), kNone, kNone, kNone, R(0x8000, 0xF7FF),
          R(0x10000, 0x42BFF)}},
    {0xFFFE, {R(0x1000, 0x107F), R(0x1080, 0x10FF), R(0x4200, 0x43FF), R(0x4000, 0x41FF),
              R(0x4400, 0x45FF), R(0x4000, 0xF7FF), kNone}},
}};

// The size is a template parameter so that one search serves tables of different lengths. The
// search is linear and needs no sorted table, which lets 0xFFFE stand after 15.
template <std::size_t N>
std::string NameOf(const std::array<TCodeName, N>& table, uint16_t code) {
  std::string name(kUnknownName);
  const auto it = std::find_if(table.begin(), table.end(),
                               [code](const TCodeName& entry) { return entry.Code == code; });
  if (it != table.end()) name = it->Name;
  return name;
}

// Validity is "has a name", by definition; see the header.
uint16_t ValidIfNamed(const std::string& name, uint16_t code) {
  // The code comes back unchanged when named. 0xFFFF means invalid here, so giving that code a
  // name would make a valid result look like a failure.
  return name != kUnknownName ? code : kInvalidCode;
}

}  // namespace

// 26133 gives "VEK720", while 26125 falls in a gap of the table and gives "?".
std::string ClassToStr(uint16_t vekClass) { return NameOf(kClassTable, vekClass); }
std::string PlatformToStr(uint16_t platform) { return NameOf(kPlatformTable, platform); }
std::string PrintToStr(uint16_t print) { return NameOf(kPrintTable, print); }

// 26125 gives 0xFFFF although codes on both sides of it are valid; 0xC800 passes because the
// bootloader has a name.
uint16_t ValidClass(uint16_t vekClass) { return ValidIfNamed(ClassToStr(vekClass), vekClass); }
uint16_t ValidPlatform(uint16_t platform) {
  // Platform -2 must arrive as its unsigned form 0xFFFE, which is named and so returned as it is.
  return ValidIfNamed(PlatformToStr(platform), platform);
}
// Prints are named from 0 to 28 without a gap, so 28 is returned and 29 gives 0xFFFF.
uint16_t ValidPrint(uint16_t print) { return ValidIfNamed(PrintToStr(print), print); }

void GetMemoryLayout(uint16_t platform, TMemoryLayout& layout) {
  // Clearing comes first so that a platform not found leaves no regions from an earlier call in
  // the caller's layout.
  layout.fill(kNone);
  for (const TPlatformLayout& entry : kLayoutTable) {
    if (entry.Platform == platform) {
      // All seven regions are replaced at once. For platform 15, region 0 becomes 0x1800 to 0x187F
      // and regions 2 to 4 stay unused.
      layout = entry.Regions;
      return;
    }
  }
}

}  // namespace vek
