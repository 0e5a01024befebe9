// IsInternal() on Linux: the settings file parsed with inih, so that the command line needs
// no Qt. Both front ends read it here; the file is written by hand or by QSettings, and the
// two parsers read every line QSettings writes alike. They part only on lines that nobody
// writes for this setting: QSettings' typed escapes (@String, @Variant) and quoting tricks,
// inih's "name: value" and indented continuation lines.
#include "app/internal_mode_file.h"

#include <ini.h>
#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "app/run_options_reader.h"

namespace vek {

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// QSettings keeps keys outside any section, and those of [General] in any case of letters,
// as its top-level keys.
bool IsGeneralSection(const char* section) {
  const std::string_view name = Trim(section);
  return name.empty() || (name.size() == 7 && ::strncasecmp(name.data(), "General", 7) == 0);
}

// inih leaves the quotes QSettings puts around text with spaces; QSettings reads the text
// inside as the value, and a leading '+' as part of the number, and so does this.
bool IsInternalModeCode(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = Trim(value.substr(1, value.size() - 2));
  if (value.starts_with('+')) value.remove_prefix(1);
  long long code = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
  return error == std::errc() && end == value.data() + value.size() && code == kInternalModeCode;
}

// A repeated key takes the later value, as in QSettings.
int KeepIntern(void* user, const char* section, const char* name, const char* value) {
  if (IsGeneralSection(section) && std::strcmp(name, "intern") == 0) *static_cast<std::string*>(user) = value;
  return 1;
}

}  // namespace

std::optional<std::filesystem::path> InternalModeFilePath(const char* xdgConfigHome, const char* home) {
  const std::filesystem::path relative = std::filesystem::path("Pelmarine") / "Vek.conf";
  // A relative XDG_CONFIG_HOME is not a configuration folder (other programs ignore it too):
  // it would change with the folder the program was started in.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') return xdgConfigHome / relative;
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".config" / relative;
  return std::nullopt;
}

bool InternalModeInFile(const std::filesystem::path& file) {
  // A FIFO in its place would block the start until someone writes to it.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(file, ignored)) return false;
  std::string intern;
  // Lines inih cannot parse are skipped, as QSettings skips them; its result says no more.
  ini_parse(file.c_str(), &KeepIntern, &intern);
  return IsInternalModeCode(intern);
}

bool IsInternal() {
  const auto file = InternalModeFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return file && InternalModeInFile(*file);
}

}  // namespace vek
