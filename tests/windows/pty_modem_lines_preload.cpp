// A Linux preload library for the Wine processes of the Windows serial tests (built for the
// build machine by tests/stages/windows-test.sh, never part of the program). A pseudo-terminal has no
// modem lines, so Wine's serial driver cannot raise DTR on it and OpenPort fails on purpose.
// With this library the modem-line ioctls on a pty succeed and act on a remembered line word,
// so the whole Win32 path (CreateFileW, control block, queues, time-outs, DTR, ClearCommError,
// PurgeComm, ReadFile, WriteFile) can run against the simulated logger.
//
// VEK_MODEM_LINE_LOG, when set, names a file that receives one line per emulated call
// ("TIOCMBIS 0x2"), so a test can tell that DTR was really raised.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using IoctlFn = int (*)(int, unsigned long, void*);

// One word for the whole process: the tests open one port per process.
std::atomic<int> g_modemLines{0};

IoctlFn RealIoctl() {
  static const IoctlFn real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

bool IsModemLineRequest(unsigned long request) {
  return request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET || request == TIOCMGET;
}

const char* RequestName(unsigned long request) {
  switch (request) {
    case TIOCMBIS: return "TIOCMBIS";
    case TIOCMBIC: return "TIOCMBIC";
    case TIOCMSET: return "TIOCMSET";
    default: return "TIOCMGET";
  }
}

void Log(unsigned long request, int bits) {
  const char* path = std::getenv("VEK_MODEM_LINE_LOG");
  if (path == nullptr || *path == '\0') return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s 0x%x\n", RequestName(request), static_cast<unsigned>(bits));
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, line, static_cast<size_t>(length)) < 0) {
    // Nothing to do: the log is a convenience for the test, the ioctl's result stands.
  }
  ::close(fd);
}

int Emulate(unsigned long request, int* bits) {
  switch (request) {
    case TIOCMBIS: g_modemLines.fetch_or(*bits); break;
    case TIOCMBIC: g_modemLines.fetch_and(~*bits); break;
    case TIOCMSET: g_modemLines.store(*bits); break;
    default: *bits = g_modemLines.load(); break;
  }
  Log(request, *bits);
  return 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);

  const IoctlFn real = RealIoctl();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int saved = errno;
  const int result = real(fd, request, argument);
  // Only what a pty refuses is emulated; a real serial port keeps its own answer.
  if (result == 0 || !IsModemLineRequest(request) || argument == nullptr || (errno != ENOTTY && errno != EINVAL) ||
      !::isatty(fd))
    return result;
  errno = saved;
  return Emulate(request, static_cast<int*>(argument));
}
