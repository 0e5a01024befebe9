/*
 * Converts paths from and to UTF-8, and puts the machine's name into an entry before it is
 * written.
 */
#include "app/update_record_file.h"

#include "app/update_record.h"

namespace vek {

std::filesystem::path PathFromUtf8(const std::string& text) {
  // char8_t marks the text as UTF-8; plain char would be read in the system's code page on
  // Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::optional<std::string> AppendUpdateRecord(const std::filesystem::path& path, UpdateRecordEntry entry) {
  entry.host = HostName();
  return AppendRecordLine(path, RecordLine(entry));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vek
