#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "link/serial_port.h"
#include "ports/port_identity.h"

namespace vek {

std::string PortIdentity(const std::string& name) {
  const std::string path = PortDevicePath(name);
  // stat looks only at the inode the user named: nothing is opened, so a device or FIFO
  // cannot act on it or block.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
    return "device " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real) return real.get();
  // Not there (yet): the same text, less "." and doubled slashes, is still the same name.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace vek
