// The serial port on POSIX systems (Linux first; the rest is plain termios).
//
// Contract of the data calls, matching Windows' synchronous I/O with total time-outs so that
// the worker behaves the same on every system:
//
// ReadFile(data, n, got)
//   - true, got == n: all n bytes came before the time-out of n x kReadTotalTimeoutMultiplier +
//     kReadTotalTimeoutConstant; the call returns as soon as the last byte is in.
//   - true, got < n (got may be 0): the time-out ran out; data[0, got) holds what came. The call
//     never returns early with fewer than n bytes while time is left.
//   - false: the device failed or has gone (read() error other than EAGAIN/EINTR, or poll()
//     reporting POLLERR/POLLHUP/POLLNVAL, as after an unplugged USB adapter or a closed pty
//     master). got still counts the bytes stored in data before the failure, but the caller
//     treats the whole call as failed and must not use them.
//
// WriteFile(data, n, written)
//   - true, written == n: every byte went to the driver before the time-out of
//     n x kWriteTotalTimeoutMultiplier + kWriteTotalTimeoutConstant.
//   - true, written < n: the driver's queue stayed full until the time-out; the first `written`
//     bytes went, the rest did not.
//   - false: a write() or poll() failure other than EAGAIN/EINTR (EIO after a hang-up, ...);
//     written counts the bytes that went before it.
//
// The descriptor stays non-blocking and every wait is a poll() on one monotonic Deadline, so a
// call can neither block past its time-out nor drift with the wall clock. Reads and writes
// allocate nothing.
#include "link/serial_port.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "link/deadline.h"
#include "link/line_timing.h"

namespace vek {
namespace {

// How often the output queue is looked at while it drains (no poll() event tells it).
constexpr std::chrono::microseconds kDrainPoll{500};

struct BaudSpeed {
  uint32_t baud;
  speed_t speed;
};

// Rates a termios driver understands by constant; anything else is refused rather than
// rounded, since a logger at another rate would only answer garbage.
constexpr BaudSpeed kBaudSpeeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},   {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool SpeedForBaud(uint32_t baud, speed_t& speed) {
  for (const BaudSpeed& entry : kBaudSpeeds) {
    if (entry.baud == baud) {
      speed = entry.speed;
      return true;
    }
  }
  return false;
}

bool Fail(PortOpenFailure& failure, const std::string& path, const std::string& step, int err) {
  failure.cause = CauseOfOpenErrno(err);
  failure.systemError = err;
  failure.text = path + ": " + step + ": " + std::generic_category().message(err);
  return false;
}

bool IsTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// A device without modem lines (a pty, a serial-over-network pty) rejects the modem ioctls
// with one of these; there is then simply no line to set.
bool HasNoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// poll() takes an int of milliseconds; a read of billions of bytes would overflow it.
int PollTimeout(const Deadline& deadline) {
  return static_cast<int>(std::min<long long>(deadline.remaining().count(), INT_MAX));
}

// What the port's settings were before this program changed them, given back when it closes
// the port: the next program (a terminal, another tool, a later run) finds the device as it
// was, and a USB adapter's latency timer returns to its own value instead of staying at 1 ms.
struct SavedSettings {
  bool haveTermios = false;
  termios before{};
  bool addedLowLatency = false;
};

void RestoreSettings([[maybe_unused]] int fd, const SavedSettings& saved) {
  // Each step on its own: a device that has gone fails them all, harmlessly.
#ifdef __linux__
  if (saved.addedLowLatency) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
      serial.flags &= ~ASYNC_LOW_LATENCY;
      ::ioctl(fd, TIOCSSERIAL, &serial);
    }
  }
#endif
  // TCSANOW: every write has already waited for its bytes to leave, and a drain could wait
  // for ever on a stalled line. The restored HUPCL then lets the close drop DTR as the
  // driver would have.
  if (saved.haveTermios) ::tcsetattr(fd, TCSANOW, &saved.before);
}

// Gives exclusive access back before the close: a pty's tty outlives our descriptor while its
// master stays open, and a TIOCEXCL left behind would lock out the next non-root open.
void CloseDevice(int fd, bool exclusive, const SavedSettings& saved) {
  RestoreSettings(fd, saved);
  if (exclusive) ::ioctl(fd, TIOCNXCL);
  ::close(fd);  // also drops the flock
}

// Holds the descriptor while the port is set up, so that every failing step closes it and the
// device can be opened again at once.
class PendingFd {
 public:
  explicit PendingFd(int fd) : fd_(fd) {}
  PendingFd(const PendingFd&) = delete;
  PendingFd& operator=(const PendingFd&) = delete;
  ~PendingFd() {
    if (fd_ >= 0) CloseDevice(fd_, exclusive_, saved_);
  }

  int get() const { return fd_; }
  void MarkExclusive() { exclusive_ = true; }
  SavedSettings& saved() { return saved_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
  bool exclusive_ = false;
  SavedSettings saved_;
};

// Raw line, fixed framing, no flow control of any kind, reads that never wait in the driver
// (VMIN 0, VTIME 0: all waiting is ours, in poll()). Built from scratch so nothing a previous
// program left on the port survives.
bool ApplyLineSettings(int fd, speed_t speed, SavedSettings& saved) {
  saved.haveTermios = ::tcgetattr(fd, &saved.before) == 0;
  termios tio{};
  tio.c_iflag = 0;                       // no IXON/IXOFF/IXANY, no CR/LF mapping, no stripping
  tio.c_oflag = 0;                       // no output processing
  tio.c_lflag = 0;                       // no canonical mode, echo or signals
  tio.c_cflag = CS8 | CLOCAL | CREAD;    // 8N1, no CRTSCTS, ignore carrier
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;

  // tcsetattr succeeds when any part of the request took; check the parts that matter.
  termios applied{};
  if (::tcgetattr(fd, &applied) != 0) return false;
  if (::cfgetospeed(&applied) != speed || (applied.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// RTS off, DTR raised, as the logger's line expects.
bool SetModemLines(int fd, PortOpenFailure& failure, const std::string& path) {
  int rts = TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &rts) != 0) {
    const int err = errno;
    if (!HasNoModemLines(err)) return Fail(failure, path, "cannot lower RTS", err);
  }
  int dtr = TIOCM_DTR;
  if (::ioctl(fd, TIOCMBIS, &dtr) != 0) {
    const int err = errno;
    if (!HasNoModemLines(err)) return Fail(failure, path, "cannot raise DTR", err);
  }
  return true;
}

// FTDI and similar USB adapters otherwise hold every answer up to their 16 ms latency timer.
// A driver without the request, or one that refuses it, is simply slower: not an error.
void AskLowLatency([[maybe_unused]] int fd, [[maybe_unused]] SavedSettings& saved) {
#ifdef __linux__
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
  if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  saved.addedLowLatency = ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
#endif
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, uint32_t baud, const SavedSettings& saved) : fd_(fd), baud_(baud), saved_(saved) {}
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;
  ~PosixSerialPort() override { CloseDevice(fd_, true, saved_); }

  // POSIX latches no line errors to clear (with INPCK off and IGNPAR/PARMRK clear a bad
  // character arrives as a byte, which the frame's CRC catches and the purge drops). What is
  // left is noticing a device that has gone: tcgetattr then fails with EIO/ENXIO/ENODEV.
  bool ClearCommError() override {
    termios tio{};
    return ::tcgetattr(fd_, &tio) == 0;
  }

  // Only what came in is dropped. Output handed to the driver is the line's: WriteFile has
  // already waited for it to leave where the driver can tell (a UART); a pseudo-terminal cannot
  // tell, and flushing its output there threw away the enter-bootloader frame, written 1 ms
  // before the next exchange purged, before the logger could read it.
  bool PurgeComm() override { return ::tcflush(fd_, TCIFLUSH) == 0; }

  bool WriteFile(const uint8_t* data, uint32_t n, uint32_t& written) override {
    written = 0;
    const Deadline deadline(n * kWriteTotalTimeoutMultiplier + kWriteTotalTimeoutConstant);
    while (written < n) {
      ssize_t put = ::write(fd_, data + written, n - written);
      if (put > 0) {
        written += static_cast<uint32_t>(put);
        continue;
      }
      if (put < 0 && !IsTransient(errno)) return false;
      if (deadline.expired()) break;
      if (!WaitFor(POLLOUT, deadline)) return false;
    }
    if (written == n) WaitUntilSent(n);
    return true;
  }

  // write() returns once the kernel has queued the bytes, long before a UART has sent them at
  // 9600 baud; the logger's answer time and the next exchange count from the moment the bytes
  // have left. The purge at the next exchange drops input only, so it cannot cut them short.
  // Bounded, so that a stalled driver cannot hold the worker. (A pseudo-terminal hands bytes
  // straight to its other end: its output queue is always empty.)
  void WaitUntilSent(uint32_t n) const {
    const Deadline deadline(DrainBound(n, baud_));
    int queued = 0;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && !deadline.expired())
      std::this_thread::sleep_for(kDrainPoll);
  }

  bool ReadFile(uint8_t* data, uint32_t n, uint32_t& got) override {
    got = 0;
    const Deadline deadline(n * kReadTotalTimeoutMultiplier + kReadTotalTimeoutConstant);
    while (got < n) {
      // With VMIN 0 and VTIME 0 an empty tty read gives 0 rather than EAGAIN, so 0 means
      // "nothing yet", not end of file; a hang-up shows in poll() instead.
      ssize_t took = ::read(fd_, data + got, n - got);
      if (took > 0) {
        got += static_cast<uint32_t>(took);
        continue;
      }
      if (took < 0 && !IsTransient(errno)) return false;
      if (deadline.expired()) break;
      if (!WaitFor(POLLIN, deadline)) return false;
    }
    return true;
  }

 private:
  // Waits until the descriptor is ready for `events` or the deadline passes. False when the
  // device reports an error or a hang-up (it has gone; waiting on would spin until the
  // time-out and hide the failure).
  bool WaitFor(short events, const Deadline& deadline) {
    pollfd watch{fd_, events, 0};
    int ready = ::poll(&watch, 1, PollTimeout(deadline));
    if (ready < 0) return errno == EINTR;
    return (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
  }

  int fd_;
  uint32_t baud_;
  SavedSettings saved_;
};

}  // namespace

std::string PortDevicePath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return "/dev/" + name;
}

PortOpenCause CauseOfOpenErrno(int err) {
  if (err == ENOENT || err == ENODEV || err == ENXIO || err == ENOTDIR) return PortOpenCause::NoSuchDevice;
  if (err == EACCES || err == EPERM) return PortOpenCause::PermissionDenied;
  // EBUSY: another program set TIOCEXCL (root is let through, then stopped by the flock);
  // EWOULDBLOCK: its flock.
  if (err == EBUSY || err == EWOULDBLOCK) return PortOpenCause::Busy;
  if (err == ENOTTY || err == EISDIR) return PortOpenCause::NotSerialPort;
  return PortOpenCause::Other;
}

std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud, PortOpenFailure& failure) {
  failure = PortOpenFailure{};
  const std::string path = PortDevicePath(name);

  speed_t speed = 0;
  if (!SpeedForBaud(baud, speed)) {
    Fail(failure, path, "unsupported baud rate " + std::to_string(baud), EINVAL);
    return nullptr;
  }

  // Non-blocking from the start: an open must not wait for carrier, and every later wait is
  // a poll() against a deadline.
  PendingFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    Fail(failure, path, "cannot open", err);
    return nullptr;
  }

  // The port is held exclusively, as on Windows. TIOCEXCL alone does not stop root, so a
  // non-blocking flock guards as well; it comes first so that a second opener gives up before
  // it touches the tty.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    Fail(failure, path, err == EWOULDBLOCK ? "already in use" : "cannot lock", err);
    return nullptr;
  }
  if (::ioctl(fd.get(), TIOCEXCL) != 0) {
    const int err = errno;
    Fail(failure, path, "not a serial port", err);
    return nullptr;
  }
  fd.MarkExclusive();

  if (!ApplyLineSettings(fd.get(), speed, fd.saved())) {
    const int err = errno;
    Fail(failure, path, "cannot apply line settings", err);
    return nullptr;
  }
  if (!SetModemLines(fd.get(), failure, path)) return nullptr;
  AskLowLatency(fd.get(), fd.saved());

  const SavedSettings saved = fd.saved();
  return std::make_unique<PosixSerialPort>(fd.Release(), baud, saved);
}

}  // namespace vek
