#pragma once

#include <cstdint>
#include <string>

namespace vek {

// The header of one firmware image: what it is built for and when. A plain value,
// always handed around as a copy. 0xFFFF in vek_class, vek_platform or vek_print
// means "none"; vek_bl is 2 or 3, or 0xFFFF when a file names any other bootloader.
struct TBl3FileHeader {
  uint16_t vek_class = 0;
  uint16_t vek_verH = 0;
  uint16_t vek_verL = 0;
  uint16_t vek_platform = 0;
  uint16_t vek_print = 0;
  std::string vek_date;
  uint16_t vek_bl = 0;
  uint16_t vek_bl_ver = 0;

  bool operator==(const TBl3FileHeader&) const = default;
};

}  // namespace vek
