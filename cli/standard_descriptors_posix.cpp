#include "cli/standard_descriptors_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/standard_descriptors.h"

namespace vek::cli {

int KeepOffStandardDescriptors(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

bool OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Input gives an end of file at once; output is taken and discarded. Not close-on-exec:
    // the children of a several-port run inherit them.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    // The lowest free number, so `fd` itself, as every one below it is open by now; moved
    // there all the same should that ever not hold.
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      const int error = errno;
      close(opened);
      errno = error;
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace vek::cli
