#include <fcntl.h>
#include <io.h>
#include "firmware/windows_prelude.h"

#include <cstdint>
#include <cstdio>

#include "cli/standard_descriptors.h"

namespace vek::cli {

namespace {

// No handle at all (a parent that passed none), an error, or a value that is no open handle.
bool Usable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

// `fd` made the null device: a new descriptor on NUL, duplicated onto it (_dup2 makes the
// duplicate inheritable and closes what `fd` held, a dead handle).
bool NullOnDescriptor(int fd, bool input) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null = ::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (null == INVALID_HANDLE_VALUE) return false;
  const int opened = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(null), input ? _O_RDONLY : _O_WRONLY);
  if (opened < 0) {
    ::CloseHandle(null);
    return false;
  }
  if (opened == fd) return true;
  const bool moved = ::_dup2(opened, fd) == 0;
  ::_close(opened);
  return moved;
}

}  // namespace

bool OpenClosedStandardDescriptors() {
  const struct {
    DWORD which;
    int fd;
    std::FILE* stream;
    bool input;
  } streams[] = {{STD_INPUT_HANDLE, 0, stdin, true}, {STD_OUTPUT_HANDLE, 1, stdout, false},
                 {STD_ERROR_HANDLE, 2, stderr, false}};
  for (const auto& s : streams) {
    if (Usable(::GetStdHandle(s.which))) continue;
    // The C runtime took descriptors 0-2 from the handles as the program started and keeps a
    // dead one as open, so nothing else takes its number; it is given the null device.
    if (!NullOnDescriptor(s.fd, s.input)) return false;
    // The handle the system keeps, which the children of a several-port run are given.
    ::SetStdHandle(s.which, reinterpret_cast<HANDLE>(::_get_osfhandle(s.fd)));
#ifndef _UCRT
    // msvcrt as Wine has it leaves a stream that started without a handle on no descriptor at
    // all (-2), where every write fails, and refuses to reopen such a stream; its FILE is
    // msvcrt's documented one, so the stream is put on the descriptor directly.
    if (::_fileno(s.stream) < 0) {
      std::fflush(s.stream);
      s.stream->_file = s.fd;
      std::clearerr(s.stream);
    }
#endif
  }
  return true;
}

}  // namespace vek::cli
