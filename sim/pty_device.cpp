#include "pty_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

namespace vek::sim {

namespace {

std::string Failure(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

std::unique_ptr<PtyDevice> PtyDevice::Open(std::string& why) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    why = Failure("posix_openpt");
    return nullptr;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    why = Failure("grantpt/unlockpt/ptsname_r");
    close(master);
    return nullptr;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    why = Failure("open slave");
    close(master);
    return nullptr;
  }
  // Raw: bytes pass unchanged both ways, no echo, no line editing, no CR/LF translation.
  termios settings{};
  bool ok = tcgetattr(slave, &settings) == 0;
  if (ok) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    ok = tcsetattr(slave, TCSANOW, &settings) == 0;
  }
  // Non-blocking master: with no host reading, answers pile up in the pty; a logger's line
  // would lose them rather than stall the logger.
  ok = ok && SetNonBlocking(master);
  if (!ok) {
    why = Failure("configure pty");
    close(slave);
    close(master);
    return nullptr;
  }
  return std::unique_ptr<PtyDevice>(new PtyDevice(master, slave, name));
}

PtyDevice::PtyDevice(int master, int slave, std::string slavePath)
    : master_(master), slave_(slave), slavePath_(std::move(slavePath)) {}

PtyDevice::~PtyDevice() {
  close(master_);
  close(slave_);
}

bool PlaceLink(const std::string& link, const std::string& target, std::string& why) {
  struct stat info {};
  if (lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      why = link + " exists and is not a symlink; not replacing it";
      return false;
    }
  } else if (errno != ENOENT) {
    why = Failure("lstat link");
    return false;
  }
  // A fresh name renamed over the old one, so that a host never finds the link missing or
  // half-made while it is replaced.
  const std::string temporary = link + ".new." + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    why = Failure("symlink");
    return false;
  }
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    why = Failure("rename link");
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
  std::vector<char> buffer(target.size() + 2);
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) != target.size()) return;
  if (target.compare(0, target.size(), buffer.data(), static_cast<std::size_t>(length)) == 0) unlink(link.c_str());
}

}  // namespace vek::sim
