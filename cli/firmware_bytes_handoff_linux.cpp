// The copy is a memfd: a file in memory with no name in any directory, so nothing can be put in
// its place, sealed after it was written, so that not even a child (nor anyone through
// /proc/PID/fd) can change a byte of it while the other children read it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/firmware_bytes_handoff.h"
#include "cli/standard_descriptors_posix.h"

namespace vek::cli {

namespace {

std::string Failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes, std::string& why) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = Failed("write");
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadAll(int fd, std::string& bytes, std::string& why) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Failed("read");
      return false;
    }
    if (n == 0) {
      why = "it ends after " + std::to_string(done) + " bytes";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<BytesForChildren> BytesForChildren::Make(std::string_view bytes, std::string& why) {
  const int fd = KeepOffStandardDescriptors(memfd_create("vek720-firmware", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd < 0) {
    why = Failed("memfd_create");
    return nullptr;
  }
  if (!WriteAll(fd, bytes, why)) {
    close(fd);
    return nullptr;
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    why = Failed("sealing the copy");
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<BytesForChildren>(new BytesForChildren(InheritedBytes{fd, bytes.size()}));
}

BytesForChildren::~BytesForChildren() { close(static_cast<int>(inherited_.handle)); }

std::optional<std::string> TakeInheritedBytes(const InheritedBytes& inherited, std::string& why) {
  if (inherited.handle > INT_MAX) {
    why = "no such descriptor";
    return std::nullopt;
  }
  const int fd = static_cast<int>(inherited.handle);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    why = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  // The size is checked before anything is allocated: a wrong number must not cost memory.
  if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) != inherited.size) {
    why = "descriptor " + std::to_string(fd) + " does not hold " + std::to_string(inherited.size) + " bytes";
  } else {
    bytes.emplace(inherited.size, '\0');
    if (!ReadAll(fd, *bytes, why)) bytes.reset();
  }
  close(fd);
  return bytes;
}

}  // namespace vek::cli
