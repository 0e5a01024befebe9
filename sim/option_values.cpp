/*
 * Turns option text into numbers, a version, guard bytes or a bootloader kind, and gives nothing
 * for text that does not fit. The numeric readers parse into 32 bits through ParseDigits and
 * narrow afterwards, so a value too large is refused instead of wrapped. No state is shared
 * between calls.
 */
#include "option_values.h"

#include <charconv>
#include <limits>

namespace vek::sim {

namespace {

// Empty input stays empty, so a failed parse passes straight through. For uint8_t, 255 is kept and
// 256 gives nothing.
template <typename T>
std::optional<T> Narrow(std::optional<uint32_t> value) {
  if (!value || *value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*value);
}

std::optional<uint32_t> ParseDigits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first character that is no digit, so "12a" in base 10 reads 12 and is
  // refused only by the end check. Overflow past 32 bits comes back as an error.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> ParseNumber(std::string_view text) {
  // A bare "0x" is too short for this branch and falls to the leading-zero rule below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseDigits(text.substr(2), 16);
  // A leading zero would read as octal elsewhere; here it is refused rather than guessed.
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  return ParseDigits(text, 10);
}

std::optional<uint16_t> ParseWord(std::string_view text) { return Narrow<uint16_t>(ParseNumber(text)); }
std::optional<uint8_t> ParseByte(std::string_view text) { return Narrow<uint8_t>(ParseNumber(text)); }

std::optional<FirmwareVersion> ParseVersion(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // ParseDigits rather than ParseNumber: a leading zero is accepted, so "3.05" gives minor 5, and
  // a 0x prefix is not. A second dot lands in the minor part and fails there.
  const auto major = Narrow<uint8_t>(ParseDigits(text.substr(0, dot), 10));
  const auto minor = Narrow<uint8_t>(ParseDigits(text.substr(dot + 1), 10));
  if (!major || !minor) return std::nullopt;
  return FirmwareVersion{*major, *minor};
}

std::optional<protocol::GuardBytes> ParseGuard(std::string_view text) {
  uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    const auto comma = text.find(',');
    // The first two fields must be followed by a comma and the third must not, so two or four
    // fields are refused.
    if ((i < 2) == (comma == std::string_view::npos)) return std::nullopt;
    const auto value = ParseByte(text.substr(0, comma));
    if (!value) return std::nullopt;
    bytes[i] = *value;
    text = i < 2 ? text.substr(comma + 1) : std::string_view{};
  }
  return protocol::GuardBytes{bytes[0], bytes[1], bytes[2]};
}

std::optional<BootloaderKind> ParseBootloaderKind(std::string_view text) {
  for (BootloaderKind kind : {BootloaderKind::BL, BootloaderKind::BL2, BootloaderKind::BL3}) {
    if (text == BootloaderName(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace vek::sim
