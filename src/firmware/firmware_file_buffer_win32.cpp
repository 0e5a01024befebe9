#include "firmware/windows_prelude.h"

#include <system_error>

#include "firmware/firmware_file_buffer.h"
#include "firmware/firmware_file_error.h"
#include "firmware/utf16_win32.h"

namespace vek {
namespace {

std::string LastErrorText() { return std::system_category().message(static_cast<int>(::GetLastError())); }

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::filesystem::file_type TypeOf(DWORD fileType) {
  switch (fileType) {
    case FILE_TYPE_DISK: return std::filesystem::file_type::regular;
    case FILE_TYPE_CHAR: return std::filesystem::file_type::character;
    case FILE_TYPE_PIPE: return std::filesystem::file_type::fifo;
    default: return std::filesystem::file_type::unknown;
  }
}

}  // namespace

void FirmwareFileBuffer::OpenRegularFile() {
  // The name is UTF-8 (the desktop program's QString, the command line's wide arguments):
  // the ANSI calls could not open a name outside the user's code page, nor a long path.
  const std::optional<std::wstring> path = LongFilePath(fileName_);
  if (!path) ThrowCannotOpen(fileName_, "the name is not valid UTF-8");
  const HANDLE file = ::CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowCannotOpen(fileName_, LastErrorText());
  handle_ = reinterpret_cast<std::intptr_t>(file);
  // Reading a pipe waits for its writer, reading a console for its user.
  const std::filesystem::file_type type = TypeOf(::GetFileType(file));
  if (type != std::filesystem::file_type::regular) {
    CloseFile();
    ThrowNotRegular(fileName_, type);
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    const std::string reason = LastErrorText();
    CloseFile();
    ThrowCannotOpen(fileName_, reason);
  }
  try {
    CheckSize(fileName_, static_cast<std::uintmax_t>(size.QuadPart));
  } catch (...) {
    CloseFile();
    throw;
  }
}

std::size_t FirmwareFileBuffer::ReadSome(char* to, std::size_t n) {
  DWORD got = 0;
  if (!::ReadFile(AsHandle(handle_), to, static_cast<DWORD>(n), &got, nullptr)) {
    throw FirmwareFileError(FirmwareFileErrorKind::InputOutput, fileName_ + ": " + LastErrorText());
  }
  return got;
}

void FirmwareFileBuffer::CloseFile() noexcept {
  if (handle_ == -1) return;
  ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace vek
