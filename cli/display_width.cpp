#include "cli/display_width.h"

#include <cstdint>
#include <iterator>

namespace vek::cli {

namespace {

// The code point at `at` and its length in bytes; a byte that starts no valid sequence is one
// character of its own.
char32_t Decode(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (n <= 1 || at + n > text.size()) {
    length = 1;
    return c;
  }
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      length = 1;
      return c;
    }
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  length = n;
  return cp;
}

struct Range {
  char32_t first, last;
};

bool In(char32_t cp, const Range* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}

// The blocks of marks drawn onto the character before them, and the zero-width characters.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200D}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};
// East Asian wide and full-width blocks, and the emoji blocks terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},  {0x2E80, 0x303E},  {0x3041, 0x33FF},  {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},  {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

int Columns(char32_t cp) {
  if (In(cp, kZeroWidth, std::size(kZeroWidth))) return 0;
  if (In(cp, kWide, std::size(kWide))) return 2;
  return 1;
}

}  // namespace

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t at = 0, n = 0; at < text.size(); at += n) width += Columns(Decode(text, at, n));
  return width;
}

std::string CutToWidth(std::string_view text, int width) {
  if (width < 1) return {};
  if (DisplayWidth(text) <= width) return std::string(text);
  // Room for the "…" (one column) at the end.
  const int room = width - 1;
  int used = 0;
  size_t at = 0;
  for (size_t n = 0; at < text.size(); at += n) {
    const int w = Columns(Decode(text, at, n));
    if (used + w > room) break;
    used += w;
  }
  return std::string(text.substr(0, at)) + "\xe2\x80\xa6";
}

std::string PadToWidth(std::string_view text, int width) {
  std::string cut = CutToWidth(text, width);
  const int w = DisplayWidth(cut);
  if (w < width) cut.append(static_cast<size_t>(width - w), ' ');
  return cut;
}

}  // namespace vek::cli
