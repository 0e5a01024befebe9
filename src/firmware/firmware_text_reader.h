#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace vek {

// Reads a firmware file line by line. Accepts CR LF (what writers produce), LF alone and
// CR alone as line ends, and skips a UTF-8 byte-order mark at the start, since files get
// passed through editors. Knows the file name and line number for error messages.
class FirmwareTextReader {
 public:
  // The stream must be at the start of the file.
  FirmwareTextReader(std::istream& in, std::string fileName);

  // The next line, without its line end. Past the end of the file the line is empty and
  // the result false; that is no error (a short header fails on its contents instead).
  // Throws FirmwareFileError (InputOutput) when the stream fails (badbit).
  bool ReadLine(std::string& line);

  const std::string& FileName() const { return fileName_; }
  // 1-based number of the line last asked for, also past the end of the file; 0 before.
  int64_t LineNumber() const { return lineNumber_; }

 private:
  std::istream& in_;
  std::string fileName_;
  int64_t lineNumber_ = 0;
};

}  // namespace vek
