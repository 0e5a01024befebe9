#include "firmware/windows_prelude.h"
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>

#include "app/update_record_file.h"

namespace vek {

std::filesystem::path DefaultRecordPath() {
  PWSTR folder = nullptr;
  std::filesystem::path place;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK)
    place = std::filesystem::path(folder) / L"VEK720" / L"updates.jsonl";
  // The buffer must be freed whether or not the call succeeded; null is accepted.
  CoTaskMemFree(folder);
  return place;
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  // On success size excludes the terminator, so text gets none either. This first call only
  // measures.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace vek
