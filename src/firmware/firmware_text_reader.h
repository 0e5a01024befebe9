#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "firmware/firmware_file_error.h"
#include "firmware/hex_record.h"

namespace vek {

// The longest line a firmware file can usefully hold. Record lines are at most
// kHexMaxLineLength (139) characters; header lines are shorter ("bootloader version=" with a
// signed 64-bit value is 39), but for the date, which is free text that writers fill with
// "dd.mm.yyyy hh:mm:ss". Twice a record line leaves any date ample room. A longer line means
// the file is no firmware file at all, and stopping there keeps a file without line ends
// (a disk image, /dev/zero copied to a file) from being read into one endless line.
inline constexpr std::size_t kMaxFirmwareLineLength = 2 * kHexMaxLineLength;

// The largest firmware file there can be. The largest flash of the family (platform 14, up
// to 0x45BFF) takes 4,464 blocks of 64 bytes, one record line of 139 characters and CR LF
// each: about 630 kB with header and end record. Four MiB leaves room for the extra lines
// the reader tolerates, and still keeps a wrongly picked file (a log, a disk image) from
// taking the memory and minutes before it fails.
inline constexpr std::uintmax_t kMaxFirmwareFileBytes = 4 * 1024 * 1024;

// Reads a firmware file line by line. Accepts CR LF (what writers produce), LF alone and
// CR alone as line ends, and skips a UTF-8 byte-order mark at the start, since files get
// passed through editors. Knows the file name and line number for error messages.
class FirmwareTextReader {
 public:
  // The stream must be at the start of the file.
  FirmwareTextReader(std::istream& in, std::string fileName);

  // The next line, without its line end. Past the end of the file the line is empty and
  // the result false; that is no error (a short header fails on its contents instead).
  // Throws FirmwareFileError: InputOutput when the stream fails (badbit) or holds more than
  // kMaxFirmwareFileBytes, Conversion for a line longer than kMaxFirmwareLineLength. Reads
  // no further than the limits, whatever the stream holds.
  bool ReadLine(std::string& line);

  const std::string& FileName() const { return fileName_; }
  // 1-based number of the line last asked for, also past the end of the file; 0 before.
  int64_t LineNumber() const { return lineNumber_; }

 private:
  [[noreturn]] void ThrowAtLine(FirmwareFileErrorKind kind, const std::string& what) const;

  std::istream& in_;
  std::string fileName_;
  int64_t lineNumber_ = 0;
  std::uintmax_t bytesRead_ = 0;  // bytes taken from the stream, line ends included
};

}  // namespace vek
