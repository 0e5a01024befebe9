/*
 * Moves a descriptor off 0, 1 and 2, keeping the duplication's errno across the close for the
 * caller.
 */
#include "cli/standard_descriptors_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vek::cli {

int KeepOffStandardDescriptors(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

}  // namespace vek::cli
