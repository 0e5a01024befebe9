#include "link/image_line_check.h"

#include <cstdint>

#include "link/protocol.h"

namespace vek {

bool IsProgrammableImageLine(HexCodec& codec, const std::string& line) {
  codec.HexLine = line;
  if (!codec.ParseHexRecord()) return false;
  // A decoded record starts with its data length, its two address bytes and its type.
  const uint8_t dataLength = codec.HexRecord[0];
  const uint8_t type = codec.HexRecord[3];
  return type != protocol::kRecordTypeData || dataLength == protocol::kDataRecordBytes;
}

}  // namespace vek
