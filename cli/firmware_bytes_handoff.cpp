/*
 * Writes and reads the "HANDLE:SIZE" text that passes an inherited copy to a child; any text that
 * does not parse whole gives nothing.
 */
#include "cli/firmware_bytes_handoff.h"

#include <charconv>

namespace vek::cli {

namespace {

template <class Number>
bool ParseWhole(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars stops without an error at the first character it cannot use: "12x" gives 12, and
  // only the test of `at` refuses it.
  return error == std::errc() && at == end && !text.empty();
}

}  // namespace

std::string FormatInheritedBytes(const InheritedBytes& bytes) {
  return std::to_string(bytes.handle) + ":" + std::to_string(bytes.size);
}

std::optional<InheritedBytes> ParseInheritedBytes(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  InheritedBytes bytes;
  // from_chars takes a '-' for a signed type; a handle is never negative.
  if (!ParseWhole(text.substr(0, colon), bytes.handle) || bytes.handle < 0) return std::nullopt;
  // A second ':' stays in this part, so "5:10:3" is refused here.
  if (!ParseWhole(text.substr(colon + 1), bytes.size)) return std::nullopt;
  return bytes;
}

}  // namespace vek::cli
