#include "tty_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vek::sim {

namespace {

std::string Failure(const std::string& path, const char* what, int err) {
  return path + ": " + what + ": " + std::strerror(err);
}

}  // namespace

std::unique_ptr<TtyDevice> TtyDevice::Open(const std::string& path, std::string& why) {
  if (path.empty() || path.size() > kMaxDevicePath) {
    why = "device path must have 1 to " + std::to_string(kMaxDevicePath) + " characters";
    return nullptr;
  }
  // Non-blocking: the open must not wait for a carrier, and the poll loop does all waiting.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = Failure(path, "cannot open", errno);
    return nullptr;
  }
  const auto fail = [&](const char* what, int err) {
    why = Failure(path, what, err);
    close(fd);
    return nullptr;
  };
  if (!isatty(fd)) return fail("not a terminal", ENOTTY);
  // Two simulators on one device would split the host's bytes between them.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? "already in use" : "cannot lock", errno);

  termios settings{};
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;  // no modem control: a null-modem cable may carry no carrier
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, B9600) != 0 || cfsetospeed(&settings, B9600) != 0 ||
      tcsetattr(fd, TCSANOW, &settings) != 0) {
    return fail("cannot set raw 9600 8N1", errno);
  }
  // Whatever waited on the device from before belongs to no exchange of this run.
  tcflush(fd, TCIOFLUSH);
  return std::unique_ptr<TtyDevice>(new TtyDevice(fd, path));
}

TtyDevice::~TtyDevice() { close(fd_); }

}  // namespace vek::sim
