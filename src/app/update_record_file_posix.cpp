// The record file on POSIX systems: flock on the file itself, which every writer and reader of
// the record takes, so several processes (the children of a several-port run, the desktop
// program) may write at once.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "app/update_record_file.h"
#include "app/update_record_file_access.h"

namespace vek {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);  // also lets go of the lock
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool Lock(int fd, int how) {
  while (::flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

class PosixRecordFile : public RecordFileAccess {
 public:
  explicit PosixRecordFile(int fd) : fd_(fd) {}

  bool ReadAt(char* into, size_t size, uint64_t offset, size_t& got) override {
    got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  bool WriteAt(const char* from, size_t size, uint64_t offset) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, from + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool Resize(uint64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }
  std::string Why(Call call) const override {
    return vek::Why(call == Call::kRead ? "read" : call == Call::kWrite ? "write" : "ftruncate");
  }

 private:
  int fd_;
};

// Keeps the newest whole lines that fit in `keep`, moved to the start.
std::optional<std::string> Trim(int fd, uint64_t size, std::uintmax_t keep) {
  // pwrite on a descriptor opened for append would append on Linux.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0) return Why("fcntl");
  PosixRecordFile file(fd);
  if (auto problem = KeepNewestLines(file, size, keep)) return problem;
  if (::fcntl(fd, F_SETFL, flags) != 0) return Why("fcntl");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                                            std::uintmax_t bound, std::uintmax_t keep) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "cannot make its folder: " + ec.message();
  const Descriptor fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.get() < 0) return Why("open");
  if (!Lock(fd.get(), LOCK_EX)) return Why("flock");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return Why("fstat");
  if (!S_ISREG(status.st_mode)) return "not a regular file";

  const std::string text = line + "\n";
  off_t size = status.st_size;
  if (static_cast<std::uintmax_t>(size) + text.size() > bound) {
    const std::uintmax_t room = keep > text.size() ? keep - text.size() : 0;
    if (auto problem = Trim(fd.get(), static_cast<uint64_t>(size), room)) return "cannot trim it: " + *problem;
    if (::fstat(fd.get(), &status) != 0) return Why("fstat");
    size = status.st_size;
  }
  // One write, so that a reader or another writer never sees half of it beside its own.
  ssize_t written;
  do written = ::write(fd.get(), text.data(), text.size());
  while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(text.size())) {
    std::string why = written < 0 ? Why("write") : "write: the disk took only part of the line";
    // A torn line would be skipped by readers, but it need not stay.
    if (::ftruncate(fd.get(), size) != 0) why += " (and the part written stays)";
    return why;
  }
  if (::fdatasync(fd.get()) != 0) return Why("fdatasync");
  return std::nullopt;
}

std::optional<std::string> ReadRecordText(const std::filesystem::path& path, std::string& why) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::string();
    why = Why("open");
    return std::nullopt;
  }
  // Shared: never in the middle of another run's trim.
  if (!Lock(fd.get(), LOCK_SH)) {
    why = Why("flock");
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  PosixRecordFile file(fd.get());
  return ReadRecordEnd(file, static_cast<uint64_t>(status.st_size), why);
}

}  // namespace vek
