#include "firmware/windows_prelude.h"
#include "gui/command_line_output.h"

#include <io.h>

namespace vek {

namespace {

bool Reaches(std::FILE* stream) {
  const int descriptor = ::_fileno(stream);
  if (descriptor < 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

ConsoleWrite WriteToStartingConsole(std::FILE* stream, std::string_view text) {
  if (Reaches(stream)) return WriteAndFlush(stream, text);
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return ConsoleWrite::NoConsole;
  // cmd does not wait for a program of the window subsystem: the text appears after its next
  // prompt, as it does for every such program that answers on the console.
  ConsoleWrite result = ConsoleWrite::Failed;
  if (std::freopen("CONOUT$", "w", stream) != nullptr) result = WriteAndFlush(stream, text);
  ::FreeConsole();
  return result;
}

void ShowWithoutConsole(const std::string& title, const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace vek
