#include "firmware/firmware_text_reader.h"

#include <string_view>
#include <utility>

#include "firmware/firmware_file_error.h"

namespace vek {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

FirmwareTextReader::FirmwareTextReader(std::istream& in, std::string fileName)
    : in_(in), fileName_(std::move(fileName)) {}

bool FirmwareTextReader::ReadLine(std::string& line) {
  line.clear();
  ++lineNumber_;
  bool consumed = false;    // any byte taken from the stream for this line
  bool terminated = false;  // the line ended with a line end, not with the file
  try {
    char c = 0;
    while (in_.get(c)) {
      consumed = true;
      if (c == '\n') {
        terminated = true;
        break;
      }
      if (c == '\r') {
        terminated = true;
        if (in_.peek() == '\n') in_.get(c);
        break;
      }
      line += c;
    }
  } catch (...) {
    // A stream with exceptions switched on: its end of file is no error here, and a
    // failed read is reported below in our own terms.
    if (!in_.bad() && !in_.eof()) throw;
  }
  if (in_.bad()) {
    throw FirmwareFileError(FirmwareFileErrorKind::InputOutput,
                            fileName_ + ", line " + std::to_string(lineNumber_) +
                                ": input/output error while reading");
  }
  if (lineNumber_ == 1 && line.starts_with(kUtf8ByteOrderMark)) {
    line.erase(0, kUtf8ByteOrderMark.size());
    // A file that is nothing but the mark holds no line at all.
    if (line.empty() && !terminated) return false;
  }
  return consumed;
}

}  // namespace vek
