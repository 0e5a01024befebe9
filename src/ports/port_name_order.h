// The order in which port names are offered: as a person counts them, so that ttyUSB2 comes
// before ttyUSB10, which a plain text order puts first.
#pragma once

#include <string_view>

namespace vek {

// A name is a prefix and the number it ends in (none: the whole name is the prefix). Names
// are ordered by prefix as text, then by number as a number of any length; names that are
// still equal (ttyUSB01, ttyUSB1) by their whole text, so that the order is strict.
bool PortNameLess(std::string_view a, std::string_view b);

}  // namespace vek
