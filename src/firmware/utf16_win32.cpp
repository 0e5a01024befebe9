#include "firmware/windows_prelude.h"

#include "firmware/utf16_win32.h"

namespace vek {

std::optional<std::wstring> Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length) != length)
    return std::nullopt;
  return wide;
}

std::string Utf16ToUtf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = static_cast<int>(utf16.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::optional<std::wstring> LongFilePath(std::string_view utf8) {
  std::optional<std::wstring> name = Utf8ToUtf16(utf8);
  if (!name || name->empty()) return name;
  // Already in the literal form: taken as it stands, as Windows does.
  if (name->rfind(L"\\\\?\\", 0) == 0) return name;
  const DWORD needed = ::GetFullPathNameW(name->c_str(), 0, nullptr, nullptr);
  if (needed == 0) return name;  // CreateFileW then reports what is wrong with the name
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(name->c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return name;
  full.resize(length);
  // Devices (\\.\COM1, NUL) and names GetFullPathNameW left in another form stay as they are.
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

}  // namespace vek
