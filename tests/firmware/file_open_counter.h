// Counts how often a file is opened, by this process or any other. The kernel queues the
// inotify event within the open call itself, so once a call (or a child process) has
// returned, every open it made is counted; nothing here waits or guesses.
#pragma once

#ifdef __linux__

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace vek::test {

class FileOpenCounter {
 public:
  // Watches the file the path names now; a file put in its place later is not watched.
  explicit FileOpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes are watched too: inotify merges an event with an identical one still unread,
    // and an open, a close and an open again are not identical in a row.
    if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~FileOpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOpenCounter(const FileOpenCounter&) = delete;
  FileOpenCounter& operator=(const FileOpenCounter&) = delete;

  bool Watching() const { return fd_ >= 0 && watch_ >= 0; }

  // The opens since the counter was made or last asked.
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return opens;
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        if ((event.mask & IN_OPEN) != 0) ++opens;
        at += sizeof event + event.len;
      }
    }
  }

 private:
  int fd_;
  int watch_ = -1;
};

}  // namespace vek::test

#endif
