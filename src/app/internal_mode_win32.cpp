// IsInternal() on Windows, for both front ends: the DWORD "intern" under
// HKEY_CURRENT_USER\Software\Pelmarine\Vek, read from the registry directly.
#include "firmware/windows_prelude.h"

#include "app/run_options_reader.h"

namespace vek {

bool IsInternal() {
  DWORD value = 0;
  DWORD size = sizeof value;
  // RRF_RT_REG_DWORD refuses a value of any other type (text "9173", a QWORD) with
  // ERROR_UNSUPPORTED_TYPE: such a value counts as absent, like a missing key or value.
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Pelmarine\\Vek", L"intern",
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == static_cast<DWORD>(kInternalModeCode);
}

}  // namespace vek
