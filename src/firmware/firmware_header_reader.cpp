/*
 * Turns the first eight lines of a firmware file into a TBl3FileHeader. ReadBl3FileHeader takes
 * the lines in a fixed order, with no search for keys. The six integer lines go through
 * ReadIntegerLine, which splits them with GetKeyValue, converts them with ConvertHeaderInteger and
 * throws with file and line number on failure. The first and last lines are read leniently: a
 * wrong key there raises no error.
 */
#include <cstdint>
#include <limits>

#include "firmware/firmware_file.h"

namespace vek {
namespace {

// Keys of the eight header lines, case-sensitive.
constexpr std::string_view kKeyBootloader = "bootloader";
constexpr std::string_view kKeyBootloaderVersion = "bootloader version";
constexpr std::string_view kKeyClass = "class";
constexpr std::string_view kKeyVersionH = "versionH";
constexpr std::string_view kKeyVersionL = "versionL";
constexpr std::string_view kKeyPlatform = "platform";
constexpr std::string_view kKeyPrint = "print";
constexpr std::string_view kKeyDate = "date";

constexpr uint16_t kUnknownBootloader = 0xFFFF;

enum class TConversion { Ok, NotInteger, OutOfRange };

// Decimal with an optional sign; the low 16 bits of the value reach the field (-1 gives
// 65535). The value must fit in 64 signed bits. No blanks and no hexadecimal: writers
// produce plain digits, and anything else more likely means a damaged file.
TConversion ConvertHeaderInteger(std::string_view text, uint16_t& result) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return TConversion::NotInteger;

  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  constexpr uint64_t kMaxNegative = kMaxPositive + 1;  // magnitude of INT64_MIN
  const uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  uint64_t magnitude = 0;
  bool tooLarge = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return TConversion::NotInteger;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the arithmetic cannot wrap. For 9223372036854775808 the last
    // digit makes the bound 922337203685477579, one less than the magnitude so far, hence too
    // large; after a minus sign the bound is 922337203685477580 and the value passes.
    if (magnitude > (limit - digit) / 10) tooLarge = true;  // keep scanning for non-digits
    if (!tooLarge) magnitude = magnitude * 10 + digit;
  }
  if (tooLarge) return TConversion::OutOfRange;

  // Unsigned negation is the two's complement, modulo 2^64 and so modulo 65536.
  result = static_cast<uint16_t>(negative ? uint64_t{0} - magnitude : magnitude);
  return TConversion::Ok;
}

[[noreturn]] void ThrowConversion(const FirmwareTextReader& file, const std::string& what) {
  throw FirmwareFileError(FirmwareFileErrorKind::Conversion,
                          file.FileName() + ", line " + std::to_string(file.LineNumber()) +
                              ": " + what);
}

uint16_t ReadIntegerLine(FirmwareTextReader& file, std::string_view key) {
  std::string line;
  file.ReadLine(line);
  const std::string value = GetKeyValue(line, key);
  const std::string quotedKey = "\"" + std::string(key) + "\"";
  // GetKeyValue returns an empty string both for a wrong key and for nothing after the "=", and
  // only the line tells them apart. "class=" goes on and fails as not an integer; an empty line,
  // as past the end of the file, fails here.
  if (value.empty() && !line.starts_with(std::string(key) + "=")) {
    ThrowConversion(file, "expected the key " + quotedKey + ", found " + QuoteFileText(line));
  }
  uint16_t result = 0;
  switch (ConvertHeaderInteger(value, result)) {
    case TConversion::Ok:
      return result;
    case TConversion::NotInteger:
      ThrowConversion(file, "value of " + quotedKey + " is not an integer: " +
                                QuoteFileText(value));
    case TConversion::OutOfRange:
      break;
  }
  ThrowConversion(file, "value of " + quotedKey + " is out of range: " + QuoteFileText(value));
}

}  // namespace

std::string GetKeyValue(std::string_view line, std::string_view key) {
  const std::size_t equals = line.find('=');
  // The key must match exactly up to the first "=", blanks included: "class =1" does not match
  // "class", while "date=a=b" gives "a=b".
  if (equals == std::string_view::npos || line.substr(0, equals) != key) return {};
  return std::string(line.substr(equals + 1));
}

bool ReadBl3FileHeader(FirmwareTextReader& file, TBl3FileHeader& header) {
  std::string line;
  file.ReadLine(line);
  const std::string bootloader = GetKeyValue(line, kKeyBootloader);
  // Compared as text, so "02" or a line with another key gives kUnknownBootloader and reading goes
  // on.
  header.vek_bl = bootloader == "2" ? 2 : bootloader == "3" ? 3 : kUnknownBootloader;

  // Fields are stored as their lines are read, so a throw further down leaves the earlier ones
  // already changed.
  header.vek_bl_ver = ReadIntegerLine(file, kKeyBootloaderVersion);
  header.vek_class = ReadIntegerLine(file, kKeyClass);
  header.vek_verH = ReadIntegerLine(file, kKeyVersionH);
  header.vek_verL = ReadIntegerLine(file, kKeyVersionL);
  header.vek_platform = ReadIntegerLine(file, kKeyPlatform);
  header.vek_print = ReadIntegerLine(file, kKeyPrint);

  file.ReadLine(line);
  // A missing date line leaves the field empty. Failures arrive as exceptions, so true is the only
  // result.
  header.vek_date = GetKeyValue(line, kKeyDate);
  return true;
}

}  // namespace vek
