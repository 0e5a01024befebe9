#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "firmware/firmware_file_buffer.h"
#include "firmware/firmware_file_error.h"

namespace vek {
namespace {

std::filesystem::file_type TypeOf(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISREG(mode)) return file_type::regular;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISCHR(mode)) return file_type::character;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISSOCK(mode)) return file_type::socket;
  return file_type::unknown;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

void FirmwareFileBuffer::OpenRegularFile() {
  // O_NONBLOCK: opening a FIFO then returns at once instead of waiting for a writer. Reads
  // from the regular file that it must turn out to be are not affected by it.
  // O_NOCTTY: a terminal must not become the process's controlling terminal.
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowCannotOpen(fileName_, ErrorText(errno));
  handle_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    CloseFile();
    ThrowCannotOpen(fileName_, ErrorText(error));
  }
  const std::filesystem::file_type type = TypeOf(info.st_mode);
  if (type != std::filesystem::file_type::regular) {
    CloseFile();
    ThrowNotRegular(fileName_, type);
  }
  try {
    CheckSize(fileName_, static_cast<std::uintmax_t>(info.st_size));
  } catch (...) {
    CloseFile();
    throw;
  }
}

std::size_t FirmwareFileBuffer::ReadSome(char* to, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), to, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      throw FirmwareFileError(FirmwareFileErrorKind::InputOutput, fileName_ + ": " + ErrorText(errno));
    }
  }
}

void FirmwareFileBuffer::CloseFile() noexcept {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace vek
