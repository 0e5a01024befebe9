// The Windows serial port map: the registry key that Windows keeps with one value per present
// serial port, the kernel device name as the value's name and the COM name as its data.
#include "firmware/windows_prelude.h"

#include <string>
#include <vector>

#include "firmware/utf16_win32.h"
#include "ports/port_list.h"

namespace vek {

namespace {

// Registry strings need not end in a terminator, and may carry several.
size_t TextLength(const std::vector<wchar_t>& data, DWORD byteCount) {
  const size_t count = byteCount / sizeof(wchar_t);
  size_t length = 0;
  while (length < count && data[length] != L'\0') ++length;
  return length;
}

}  // namespace

PortMap ReadSystemPortMap() {
  PortMap map;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return map;

  DWORD maxNameLength = 0;  // characters, without the terminator
  DWORD maxDataBytes = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxNameLength,
                       &maxDataBytes, nullptr, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return map;
  }
  std::vector<wchar_t> name(maxNameLength + 1);
  std::vector<wchar_t> data(maxDataBytes / sizeof(wchar_t) + 1);

  for (DWORD index = 0;; ++index) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &dataBytes);
    // A value grown since the sizes were asked for does not fit; it is left out. Any other
    // failure (including the end of the values) ends the enumeration.
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) break;
    // The map holds text only; anything else cannot name a port.
    if (type != REG_SZ) continue;
    map.push_back({Utf16ToUtf8({name.data(), nameLength}), Utf16ToUtf8({data.data(), TextLength(data, dataBytes)})});
  }
  RegCloseKey(key);
  return map;
}

}  // namespace vek
