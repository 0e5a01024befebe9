#include "firmware/windows_prelude.h"
#include <sddl.h>

#include "app/running_mark.h"

namespace vek {

namespace {

// Anyone may open the mark to look for it, and for nothing else (SYNCHRONIZE is all that
// OpenMutexW and CreateMutexExW below ask for). Under the default DACL only its maker could:
// an installer elevated with an administrator's account, which runs as another user, would
// be refused, and the program of a second user could not hold the Global\ mark the first
// one's made, which would then go with the first program.
constexpr wchar_t kAnyoneMayLook[] = L"D:(A;;0x00100000;;;WD)";

}  // namespace

const std::array<const wchar_t*, 2>& RunningMarkNames() {
  static const std::array<const wchar_t*, 2> names{VEK_RUNNING_MARK, L"Global\\" VEK_RUNNING_MARK};
  return names;
}

void MarkRunning() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool described = ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      kAnyoneMayLook, SDDL_REVISION_1, &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Never closed: Windows closes them when the process ends, however it ends. Several
  // programs may hold them at once; a failure only leaves the installers without the warning.
  for (const wchar_t* name : RunningMarkNames())
    ::CreateMutexExW(described ? &attributes : nullptr, name, 0, SYNCHRONIZE);
  if (described) ::LocalFree(descriptor);
}

bool MarkLookupSaysRunning(bool opened, unsigned long lastError) {
  if (opened) return true;
  // No such object (ERROR_PATH_NOT_FOUND: not even its namespace) is the one sure "no".
  return lastError != ERROR_FILE_NOT_FOUND && lastError != ERROR_PATH_NOT_FOUND;
}

bool MarkHeld(const wchar_t* name) {
  const HANDLE mark = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
  const DWORD error = mark ? ERROR_SUCCESS : ::GetLastError();
  if (mark) ::CloseHandle(mark);
  return MarkLookupSaysRunning(mark != nullptr, error);
}

}  // namespace vek
