#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vek {

enum class FirmwareFileErrorKind {
  // The file cannot be opened, is no regular file or larger than any firmware file, or the
  // file system fails while reading.
  InputOutput,
  // A header value is missing, not an integer or too large, or a line is longer than any
  // line of a firmware file.
  Conversion,
};

// The one error type of the firmware file reader. The message names the file, the line
// and what was wrong with it, ready to be shown to the user.
class FirmwareFileError : public std::runtime_error {
 public:
  FirmwareFileError(FirmwareFileErrorKind kind, const std::string& message);

  FirmwareFileErrorKind Kind() const noexcept { return kind_; }

 private:
  FirmwareFileErrorKind kind_;
};

// Text from a file, made fit for an error message: in double quotes, bytes outside
// printable ASCII written as \xNN, and cut short when very long, since a broken file can
// put anything on a line.
std::string QuoteFileText(std::string_view text);

}  // namespace vek
