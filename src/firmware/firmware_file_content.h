#pragma once

#include <optional>
#include <string>

#include "firmware/firmware_file_error.h"

namespace vek {

// What one read of a firmware file found. The header that chooses the image and the records
// that are sent are both taken from one such read, so that they come from one version of the
// file even when it is rewritten meanwhile; the file itself is not opened again.
struct FirmwareFileContent {
  std::string FileName;
  // The bytes up to where the reading stopped: the whole file, or what came before a failure.
  // A file that grows while it is read ends a little past kMaxFirmwareFileBytes, just far
  // enough for the line reader to tell that it went on beyond the limit.
  std::string Bytes;
  // Why the file could not be opened (no such file, no regular file, too large); Bytes is
  // empty then.
  std::optional<FirmwareFileError> OpenError;
  // The file system failed after Bytes.
  bool ReadFailed = false;
};

// Opens the named file once, bounded as FirmwareFileBuffer bounds it, reads it to its end and
// closes it. Failures are kept in the result rather than thrown: each comes out where reading
// the content meets it, so a header and a load taken from the content fail as they would
// reading the file itself.
FirmwareFileContent ReadFirmwareFileContent(const std::string& fileName);

}  // namespace vek
