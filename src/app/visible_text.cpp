#include "app/visible_text.h"

#include <cstdint>
#include <cstdio>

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

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F) {
      shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : Escaped("\\x%02x", c);
      ++at;
      continue;
    }
    const Decoded d = DecodeAt(text, at);
    if (d.length == 0) {
      shown += Escaped("\\x%02x", c);
      ++at;
    } else {
      if (ActsOnTheTerminal(d.point))
        shown += Escaped("\\u%04x", d.point);
      else
        shown.append(text.substr(at, d.length));
      at += d.length;
    }
  }
  return shown;
}

std::string TerminalSafeJson(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (std::size_t at = 0; at < json.size();) {
    const unsigned char c = static_cast<unsigned char>(json[at]);
    const Decoded d = DecodeAt(json, at);
    if (d.length == 0) {
      safe += static_cast<char>(c);
      ++at;
    } else {
      // Outside strings JSON is plain ASCII, so every character here is inside one.
      if (d.point == 0x7F || ActsOnTheTerminal(d.point))
        safe += Escaped("\\u%04x", d.point);
      else
        safe.append(json.substr(at, d.length));
      at += d.length;
    }
  }
  return safe;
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
