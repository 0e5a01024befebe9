/*
 * Carries the reader's failures with their kind, and makes text from a file fit to quote in them.
 */
#include "firmware/firmware_file_error.h"

#include "firmware/hex_record.h"

namespace vek {
namespace {

// Enough to recognise the offending value; a whole 100 kB line helps nobody.
constexpr std::size_t kMaxQuotedChars = 80;

}  // namespace

FirmwareFileError::FirmwareFileError(FirmwareFileErrorKind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

std::string QuoteFileText(std::string_view text) {
  std::string quoted = "\"";
  // Limits the input bytes, not the output: 80 bytes of 0xFF come out as 320 characters.
  const std::string_view shown = text.substr(0, kMaxQuotedChars);
  for (const char c : shown) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      quoted += c;
    } else if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += HexNibbleChar(byte >> 4);
      // HexNibbleChar masks off the high half itself, so 0x1B ends as \x1B.
      quoted += HexNibbleChar(byte);
    }
  }
  quoted += '"';
  if (shown.size() < text.size()) quoted += "...";
  return quoted;
}

}  // namespace vek
