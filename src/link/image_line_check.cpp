#include "link/image_line_check.h"

#include "link/protocol.h"

namespace vek {

bool IsProgrammableImageLine(HexCodec& codec, const std::string& line) {
  codec.HexLine = line;
  if (!codec.ParseHexRecord()) return false;
  const auto& r = codec.HexRecord;
  return r[3] != protocol::kRecordTypeData || r[0] == protocol::kDataRecordBytes;
}

}  // namespace vek
