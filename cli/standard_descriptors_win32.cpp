#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "cli/standard_descriptors.h"

namespace vek::cli {

namespace {

// No handle at all (a parent that passed none), an error, or a value that is no open handle.
bool Usable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

}  // namespace

bool OpenClosedStandardDescriptors() {
  const struct {
    DWORD which;
    int fd;
    bool input;
  } streams[] = {{STD_INPUT_HANDLE, 0, true}, {STD_OUTPUT_HANDLE, 1, false}, {STD_ERROR_HANDLE, 2, false}};
  for (const auto& s : streams) {
    if (Usable(::GetStdHandle(s.which))) continue;
    // Inheritable: the children of a several-port run are given our standard input and error.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null = ::CreateFileW(L"NUL", s.input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    // The C runtime took its descriptors 0-2 from the handles as the program started, and keeps
    // a dead one as open: stdio writes through it would fail. The descriptor made here owns
    // `null`; _dup2 puts an inheritable duplicate on the standard one.
    const int opened = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(null), s.input ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) {
      ::CloseHandle(null);
      return false;
    }
    const bool moved = opened == s.fd || ::_dup2(opened, s.fd) == 0;
    if (opened != s.fd) ::_close(opened);
    if (!moved) return false;
    ::SetStdHandle(s.which, reinterpret_cast<HANDLE>(::_get_osfhandle(s.fd)));
  }
  return true;
}

}  // namespace vek::cli
