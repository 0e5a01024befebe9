#include "firmware/firmware_text_reader.h"

#include <string_view>
#include <utility>

namespace vek {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

FirmwareTextReader::FirmwareTextReader(std::istream& in, std::string fileName)
    : in_(in), fileName_(std::move(fileName)) {}

void FirmwareTextReader::ThrowAtLine(FirmwareFileErrorKind kind, const std::string& what) const {
  throw FirmwareFileError(kind, fileName_ + ", line " + std::to_string(lineNumber_) + ": " + what);
}

bool FirmwareTextReader::ReadLine(std::string& line) {
  line.clear();
  ++lineNumber_;
  bool consumed = false;    // any byte taken from the stream for this line
  bool terminated = false;  // the line ended with a line end, not with the file
  bool tooLong = false;
  bool tooLarge = false;
  try {
    char c = 0;
    while (in_.get(c)) {
      consumed = true;
      // The stream may be a file that grows while it is read, or no file at all: the size
      // seen on opening is no bound.
      if (++bytesRead_ > kMaxFirmwareFileBytes) {
        tooLarge = true;
        break;
      }
      if (c == '\n') {
        terminated = true;
        break;
      }
      if (c == '\r') {
        terminated = true;
        if (in_.peek() == '\n') {
          in_.get(c);
          ++bytesRead_;
        }
        break;
      }
      if (line.size() == kMaxFirmwareLineLength) {
        tooLong = true;
        break;
      }
      line += c;
    }
  } catch (...) {
    // A stream with exceptions switched on: its end of file is no error here, and a
    // failed read is reported below in our own terms.
    if (!in_.bad() && !in_.eof()) throw;
  }
  if (in_.bad()) ThrowAtLine(FirmwareFileErrorKind::InputOutput, "input/output error while reading");
  if (tooLarge) {
    ThrowAtLine(FirmwareFileErrorKind::InputOutput,
                "the file goes on beyond " + std::to_string(kMaxFirmwareFileBytes) +
                    " bytes, more than any firmware file holds");
  }
  if (tooLong) {
    ThrowAtLine(FirmwareFileErrorKind::Conversion,
                "line longer than " + std::to_string(kMaxFirmwareLineLength) +
                    " characters, longer than any line of a firmware file: " + QuoteFileText(line));
  }
  if (lineNumber_ == 1 && line.starts_with(kUtf8ByteOrderMark)) {
    line.erase(0, kUtf8ByteOrderMark.size());
    // A file that is nothing but the mark holds no line at all.
    if (line.empty() && !terminated) return false;
  }
  return consumed;
}

}  // namespace vek
