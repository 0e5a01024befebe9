#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/update_record_file.h"

namespace vek {

std::filesystem::path DefaultRecordPath() {
  std::filesystem::path state;
  // The XDG base directory rules: a relative value is to be ignored.
  if (const char* xdg = ::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = ::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = ::getpwuid(::getuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    state = std::filesystem::path(home) / ".local" / "state";
  }
  return state / "vek720" / "updates.jsonl";
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vek
