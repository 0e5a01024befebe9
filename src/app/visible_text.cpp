#include "app/visible_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace vek {

namespace {

// The code point of the UTF-8 sequence at `at` and its length; length 0 when the bytes there
// are no valid sequence (a stray continuation byte, a cut or overlong sequence, a surrogate,
// past U+10FFFF).
struct Decoded {
  std::uint32_t point = 0;
  std::size_t length = 0;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  std::uint32_t point, least;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    point = (point << 6) | (byte(at + i) & 0x3Fu);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
  return {point, length};
}

// Characters past ASCII that a terminal may act on, or that change how the text around them
// reads: C1 controls (0x9B is CSI on terminals that take 8-bit controls), the line and paragraph
// separators, and the bidirectional marks, embeddings, overrides and isolates.
bool ActsOnTheTerminal(std::uint32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E || point == 0x200F ||
         (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::string Escaped(const char* format, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The one walk over UTF-8 text both forms share: every valid character that acts on a terminal
// becomes "\uXXXX", the rest stays; what a byte that is no valid UTF-8, or a character that
// `ownEscape` claims, becomes is that form's own choice.
template <typename OwnEscape, typename NotUtf8>
std::string Rewritten(std::string_view text, OwnEscape ownEscape, NotUtf8 notUtf8) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeAt(text, at);
    if (d.length == 0) {
      shown += notUtf8(static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (std::optional<std::string> own = ownEscape(d.point))
      shown += *own;
    else if (ActsOnTheTerminal(d.point))
      shown += Escaped("\\u%04x", d.point);
    else
      shown.append(text.substr(at, d.length));
    at += d.length;
  }
  return shown;
}

}  // namespace

std::string VisibleText(std::string_view text) {
  return Rewritten(
      text,
      [](std::uint32_t point) -> std::optional<std::string> {
        if (point >= 0x20 && point != 0x7F) return std::nullopt;
        return point == '\n' ? "\\n" : point == '\r' ? "\\r" : point == '\t' ? "\\t" : Escaped("\\x%02x", point);
      },
      [](unsigned char byte) { return Escaped("\\x%02x", byte); });
}

std::string TerminalSafeJson(std::string_view json) {
  // Outside strings JSON is plain ASCII, so every character met is inside one, where JSON has
  // already escaped C0; DEL it leaves raw.
  return Rewritten(
      json,
      [](std::uint32_t point) -> std::optional<std::string> {
        if (point != 0x7F) return std::nullopt;
        return Escaped("\\u%04x", point);
      },
      [](unsigned char byte) { return std::string(1, static_cast<char>(byte)); });
}

std::string ShellWord(std::string_view word) {
  bool plain = !word.empty();
  for (const char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.' || c == '/' || c == ':';
    plain = plain && safe;
  }
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace vek
