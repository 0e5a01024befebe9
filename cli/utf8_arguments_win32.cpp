#include "firmware/windows_prelude.h"
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "cli/utf8_arguments.h"
#include "firmware/utf16_win32.h"

namespace vek::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Without the wide list (out of memory), the ANSI one is still better than none.
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(Utf16ToUtf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string Utf8Environment(const char* name) {
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));  // ASCII names only
  const wchar_t* value = ::_wgetenv(wideName.c_str());
  return value == nullptr ? std::string() : Utf16ToUtf8(value);
}

}  // namespace vek::cli
