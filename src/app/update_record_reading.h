// The update record read back: its lines as JSON objects, and those left out and why.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/update_record.h"

namespace vek {

// One object of the record as read back, with the line it came from.
struct RecordObject {
  std::size_t line;
  nlohmann::json object;
};
// A line that was left out, and why ("cut off", "not an update record").
struct SkippedLine {
  std::size_t line;
  std::string why;
};
struct RecordContents {
  std::vector<RecordObject> objects;
  std::vector<SkippedLine> skipped;
};

// Lines longer than this are not ours; they are skipped unread.
inline constexpr std::size_t kMaxRecordLine = 64 * 1024;

// Splits a record's text into its objects, oldest first. A line that is not a JSON object of
// a known format (torn by a crash, written by something else) is skipped and named; so is a
// last line without its line end, which a writer has not finished.
RecordContents ParseRecord(const std::string& text);

// The station's fields of an entry (RecordObject::object). A field of the wrong type, empty,
// longer than its bound (kMaxSlotName, ...) or a unit number below 1 is left out, as a reader
// leaves out any field it cannot take: the rest of the entry still counts.
StationFields StationFieldsOf(const nlohmann::json& entry);

// Whether `text` (no line end in it) is the beginning of a JSON object that was cut off: what a
// crash during the write of a record's very first line leaves. JSON refuses nothing in it
// before its end.
bool IsCutOffObject(std::string_view text);

}  // namespace vek
