// A Linux preload library for the Wine processes of the Windows serial tests (built for the
// build machine by tests/stages/windows-test.sh, never part of the program). A pseudo-terminal takes
// whatever is written at once and has no output queue, so Wine's serial driver on it cannot
// show what a real one does at 9600 baud. This library puts a line between them: the bytes
// Wine writes to the simulator's pty reach it one line time (10 bits) apart, as a UART sends
// them, and the driver in front of the line holds a queue of a chosen size. A write is
// accepted as far as the queue has room; what does not fit stays with the driver, goes out on
// schedule and is accepted as the queue frees up, as a Windows driver works through a write
// request, so the line keeps its pace however late Wine's thread comes back. When Wine gives
// the write up (its time-out ran out in poll()), the bytes not begun are dropped, as a
// cancelled request's are. The queue answers TIOCOUTQ (COMSTAT.cbOutQue), and an output flush
// (PurgeComm's PURGE_TXCLEAR) drops whatever has not left.
//
//   VEK_PACED_LINE         the pty to pace (the simulator's link); nothing is paced without it
//   VEK_PACED_LINE_QUEUE   bytes the driver queue holds: 1 gives a driver that completes a write
//                          only once its bytes have left (Windows' serial.sys), a large one a
//                          driver that takes them at once and sends them afterwards (USB adapters)
//   VEK_PACED_LINE_SILENT  1: the driver cannot tell what it still holds and reports an empty
//                          output queue, as a pty or a serial-over-network port does
//   VEK_PACED_LINE_BAUD    the line's rate, 9600 unless given
//
// The bytes leave from a thread of the library's own, through a descriptor of its own, so
// they keep going however Wine opens and closes its descriptors of the port.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kDefaultBaud = 9600;
constexpr long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

using IoctlFn = int (*)(int, unsigned long, void*);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PollFn = int (*)(pollfd*, nfds_t, int);
using TcflushFn = int (*)(int, int);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

IoctlFn RealIoctl() {
  static const IoctlFn real = Next<IoctlFn>("ioctl");
  return real;
}
WriteFn RealWrite() {
  static const WriteFn real = Next<WriteFn>("write");
  return real;
}
PollFn RealPoll() {
  static const PollFn real = Next<PollFn>("poll");
  return real;
}
TcflushFn RealTcflush() {
  static const TcflushFn real = Next<TcflushFn>("tcflush");
  return real;
}

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : fallback;
}

class PacedLine {
 public:
  static PacedLine* Get() {
    static PacedLine* line = Make();
    return line;
  }

  bool Owns(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device_;
  }

  // Gives the number of bytes accepted, or EAGAIN when the queue has no room for the first.
  // Wine offers the rest of a write again with the next call, from where the accepted part
  // ended; anything else means the earlier request was given up.
  ssize_t Write(int fd, const void* data, size_t n) {
    std::lock_guard lock(mutex_);
    StartSending(fd);
    if (out_ < 0) return RealWrite()(fd, data, n);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const Clock::time_point now = Clock::now();
    if (pending_ > 0 && !Continues(bytes, n)) CancelPending(now);
    if (pending_ == 0) {
      for (size_t i = 0; i < n; ++i) {
        lineFree_ = std::max(lineFree_, now) + byteTime_;
        line_.push_back({lineFree_, bytes[i]});
      }
      pending_ = n;
      changed_.notify_all();
    }
    size_t accepted = 0;
    while (pending_ > 0 && AcceptedAt(line_.size() - pending_) <= now) {
      --pending_;
      ++accepted;
    }
    next_ = bytes + accepted;
    if (accepted == 0) {
      errno = EAGAIN;
      return -1;
    }
    return static_cast<ssize_t>(accepted);
  }

  // poll() for POLLOUT alone: ready once the queue takes the next byte. A time-out means Wine
  // gives the write up.
  int WaitForRoom(pollfd& watch, int timeoutMs) {
    std::unique_lock lock(mutex_);
    const bool endless = timeoutMs < 0;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(endless ? 0 : timeoutMs);
    for (;;) {
      const Clock::time_point room = AcceptedAt(line_.size() - pending_);
      const Clock::time_point now = Clock::now();
      if (room <= now) {
        watch.revents = POLLOUT;
        return 1;
      }
      if (!endless && giveUp <= now) {
        CancelPending(now);
        watch.revents = 0;
        return 0;
      }
      changed_.wait_until(lock, endless ? room : std::min(room, giveUp));
    }
  }

  // What a UART's driver reports as its output queue: the accepted bytes that have not left.
  int Queued() {
    std::lock_guard lock(mutex_);
    if (silent_) return 0;
    const Clock::time_point now = Clock::now();
    const size_t accepted = line_.size() - pending_;
    return static_cast<int>(std::count_if(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(accepted),
                                          [now](const Byte& byte) { return byte.leaves > now; }));
  }

  // Whatever has not left is gone, the byte on the line cut off with it.
  void DropQueued() {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    while (!line_.empty() && line_.back().leaves > now) line_.pop_back();
    pending_ = 0;
    lineFree_ = now;
    changed_.notify_all();
  }

 private:
  struct Byte {
    Clock::time_point leaves;  // when its stop bit is over
    unsigned char value;
  };

  PacedLine(dev_t device, size_t queueSize, bool silent, long baud)
      : device_(device),
        queueSize_(queueSize),
        silent_(silent),
        byteTime_(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(kBitsPerByte * 1000000 / baud))) {}

  static PacedLine* Make() {
    const char* path = std::getenv("VEK_PACED_LINE");
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
    return new PacedLine(st.st_rdev, static_cast<size_t>(EnvNumber("VEK_PACED_LINE_QUEUE", 1)),
                         EnvNumber("VEK_PACED_LINE_SILENT", 0) == 1, EnvNumber("VEK_PACED_LINE_BAUD", kDefaultBaud));
  }

  // With the lock held. When the byte at `index` of the line gets into the queue: once no more
  // than queueSize_ - 1 bytes ahead of it are still to leave. (The bytes that have left but
  // that the sender has not yet handed on are still in line_; their times are past.)
  Clock::time_point AcceptedAt(size_t index) const {
    return index < queueSize_ ? Clock::time_point::min() : line_[index - queueSize_].leaves;
  }

  // With the lock held: whether Wine offers the rest of the request under way.
  bool Continues(const unsigned char* bytes, size_t n) const {
    if (bytes != next_ || n != pending_) return false;
    const size_t first = line_.size() - pending_;
    for (size_t i = 0; i < n; ++i) {
      if (line_[first + i].value != bytes[i]) return false;
    }
    return true;
  }

  // With the lock held. The bytes of a given-up request that have not begun are dropped; one
  // already on its way goes out all the same, as from a UART.
  void CancelPending(Clock::time_point now) {
    for (; pending_ > 0 && line_.back().leaves - byteTime_ > now; --pending_) line_.pop_back();
    pending_ = 0;
    lineFree_ = line_.empty() ? now : line_.back().leaves;
    changed_.notify_all();
  }

  // With the lock held. The sender gets a descriptor of its own, and no signals: Wine's
  // handlers expect threads of Wine's own.
  void StartSending(int fd) {
    if (out_ >= 0) return;
    out_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (out_ < 0) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([this] { Send(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // Hands each byte to the pty once it has left; the bytes due together go in one write, made
  // without the lock so that a slow reader cannot stall Wine's calls.
  [[noreturn]] void Send() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !line_.empty(); });
      const Clock::time_point leaves = line_.front().leaves;
      if (Clock::now() < leaves) {
        // Woken early (a write, a flush): look again at what the line holds now.
        changed_.wait_until(lock, leaves);
        continue;
      }
      unsigned char due[256];
      size_t count = 0;
      const Clock::time_point now = Clock::now();
      while (!line_.empty() && line_.front().leaves <= now && count < sizeof due) {
        due[count++] = line_.front().value;
        line_.pop_front();
      }
      changed_.notify_all();
      lock.unlock();
      for (size_t done = 0; done < count;) {
        const ssize_t put = RealWrite()(out_, due + done, count - done);
        if (put <= 0) break;  // nobody reads the pty: the bytes are lost, as on a line
        done += static_cast<size_t>(put);
      }
      lock.lock();
    }
  }

  const dev_t device_;
  const size_t queueSize_;
  const bool silent_;
  const Clock::duration byteTime_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Byte> line_;           // bytes not yet handed to the pty, in line order
  size_t pending_ = 0;              // the tail of line_ that the driver holds but has not accepted
  const unsigned char* next_ = nullptr;  // where Wine's offer of the pending bytes starts
  Clock::time_point lineFree_{};    // when the last byte on the line will have left
  int out_ = -1;
};

PacedLine* LineOf(int fd) {
  PacedLine* line = PacedLine::Get();
  return line != nullptr && line->Owns(fd) ? line : nullptr;
}

bool FlushesOutput(int queue) { return queue == TCOFLUSH || queue == TCIOFLUSH; }

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  if (PacedLine* line = LineOf(fd)) return line->Write(fd, data, n);
  return RealWrite()(fd, data, n);
}

// glibc (2.36) declares poll()'s array write-only, which it is not: the events are read from
// it. The definition goes under a name of its own, bound to the symbol "poll", so that GCC does
// not judge it by that declaration.
extern "C" int PacedPoll(pollfd* fds, nfds_t count, int timeoutMs) __asm__("poll");
extern "C" int PacedPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (count == 1 && fds[0].events == POLLOUT) {
    if (PacedLine* line = LineOf(fds[0].fd)) return line->WaitForRoom(fds[0], timeoutMs);
  }
  return RealPoll()(fds, count, timeoutMs);
}

extern "C" int tcflush(int fd, int queue) {
  if (PacedLine* line = LineOf(fd); line != nullptr && FlushesOutput(queue)) line->DropQueued();
  return RealTcflush()(fd, queue);
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);

  if (request == TIOCOUTQ || request == TCFLSH) {
    if (PacedLine* line = LineOf(fd)) {
      if (request == TIOCOUTQ) {
        *static_cast<int*>(argument) = line->Queued();
        return 0;
      }
      if (FlushesOutput(static_cast<int>(reinterpret_cast<intptr_t>(argument)))) line->DropQueued();
    }
  }
  return RealIoctl()(fd, request, argument);
}
