// Any text as a record line: parsing must stay inside the line, and whatever it accepts
// must format back to exactly the same line, with the checksum helper agreeing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "firmware/hex_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vek::HexCodec codec;
  codec.HexLine.assign(reinterpret_cast<const char*>(data), size);
  const std::string line = codec.HexLine;
  if (!codec.ParseHexRecord()) return 0;

  const uint8_t length = codec.HexRecord[0];
  if (length > vek::kHexMaxDataLength || line.size() != 2u * length + 11) std::abort();
  if (vek::HexTextChecksum(line.c_str() + 1, length + 5) != 0) std::abort();
  if (vek::HexTextChecksum(line.c_str() + 1, length + 4) != codec.HexRecord[4 + length]) {
    std::abort();
  }
  if (!codec.FormatHexRecord() || codec.HexLine != line) std::abort();
  return 0;
}
