// Whether a line of a firmware image can go to the logger as the update sequence treats it.
#pragma once

#include <string>

#include "firmware/hex_record.h"

namespace vek {

// True when the line parses as a record and, if it is a data record, carries exactly one
// 64-byte block. The bootloader programs whole blocks only, so the sequence skips any other
// data record: its block would stay erased while the run reports success. Records of other
// types carry no flash contents and are skipped on purpose; they pass. Leaves the decoded
// line in codec, as ParseHexRecord does.
bool IsProgrammableImageLine(HexCodec& codec, const std::string& line);

}  // namespace vek
