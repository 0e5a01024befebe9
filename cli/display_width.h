// How many columns text takes on a terminal, and text cut to a number of columns, for tables
// that must never wrap. Meant for text already made visible (visible_text.h): it holds no
// controls, and its bytes are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vek::cli {

// Columns of `text` as terminals draw it: two for the wide letters of East Asian scripts and
// for emoji, none for combining marks and zero-width joiners, one for anything else (a byte
// that is no UTF-8 too).
int DisplayWidth(std::string_view text);

// `text` when it fits in `width` columns, else its first whole characters and "…", together
// at most `width` columns; empty for a width under 1.
std::string CutToWidth(std::string_view text, int width);

// `text` cut to `width` and filled with blanks up to it.
std::string PadToWidth(std::string_view text, int width);

}  // namespace vek::cli
