// The record file on POSIX systems: flock on the lock file beside it, which every writer and
// reader of the record takes, so several processes (the children of a several-port run, the
// desktop program) may write at once. The lock is not on the record itself, as a trim renames
// a new file over it and a lock on the old one would then guard nothing.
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

namespace fs = std::filesystem;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);  // also lets go of a lock
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool Lock(int fd, int how) {
  while (::flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

fs::path Beside(const fs::path& record, const char* suffix) {
  fs::path path = record;
  path += suffix;
  return path;
}

fs::path FolderOf(const fs::path& record) { return record.has_parent_path() ? record.parent_path() : fs::path("."); }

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
      RecordStep();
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

// The record's folder and the missing ones above it, each 0700: a record names the machines,
// ports and adapters of a line, which are no other user's business.
std::optional<std::string> MakeFolder(const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return std::nullopt;
    return "cannot make its folder: " + folder.string() + " is not a folder";
  }
  if (errno != ENOENT) return "cannot make its folder: " + Why(("stat " + folder.string()).c_str());
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (auto problem = MakeFolder(folder.parent_path())) return problem;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make its folder: " + Why(("mkdir " + folder.string()).c_str());
  return std::nullopt;
}

// Opens the record at `path` with `flags` and checks it is one to use; a missing one leaves
// `fd` closed and is no problem. O_NOFOLLOW: a link at the record's own name, put there by
// whoever can write its folder, must not lead a write (as root: anywhere) elsewhere.
// O_NONBLOCK: a FIFO must not make the open wait for a writer.
std::optional<std::string> OpenRecord(const fs::path& path, int flags, bool writing, Descriptor& fd) {
  fd.Reset(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return std::string("it is a symbolic link, which is not followed");
    return Why("open");
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return Why("fstat");
  if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
  if (!writing) return std::nullopt;
  // Root writes where others cannot: another user's file, or a hard link another user made to
  // a file of root's, would have root write into what it does not know.
  if (::geteuid() == 0 && status.st_uid != 0)
    return "it belongs to user " + std::to_string(status.st_uid) + ", not to root, which does not write it";
  if (::geteuid() == 0 && status.st_nlink > 1)
    return "it has " + std::to_string(status.st_nlink) + " hard links, and root does not write such a file";
  PosixRecordFile file(fd.get());
  return NotAnUpdateRecord(file, static_cast<uint64_t>(status.st_size));
}

// The lock file beside the record, made when missing, locked with `how`.
std::optional<std::string> TakeLock(const fs::path& record, int how, Descriptor& lock) {
  const fs::path path = Beside(record, ".lock");
  lock.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  // A reader may lack the right to make it, not to lock it: flock needs no write access.
  if (lock.get() < 0 && how == LOCK_SH && (errno == EACCES || errno == EROFS || errno == EPERM))
    lock.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (lock.get() < 0) return "its lock file " + Why(("open " + path.string()).c_str());
  struct stat status {};
  if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return "its lock file " + path.string() + " is not a regular file";
  if (!Lock(lock.get(), how)) return Why("flock");
  return std::nullopt;
}

// The record under its exclusive lock, checked as fit to write; `create` makes a missing one.
struct LockedRecord {
  Descriptor lock, fd;
};
std::optional<std::string> OpenForWriting(const fs::path& path, bool create, LockedRecord& record) {
  if (auto problem = MakeFolder(path.has_parent_path() ? path.parent_path() : fs::path())) return problem;
  // Checked before the lock too, so that a file that is no record gets no lock file beside it.
  if (auto problem = OpenRecord(path, O_RDWR | O_APPEND, true, record.fd)) return problem;
  if (auto problem = TakeLock(path, LOCK_EX, record.lock)) return problem;
  // Again under the lock: another run may have trimmed the record (renamed a new one over it)
  // or made it meanwhile.
  return OpenRecord(path, O_RDWR | O_APPEND | (create ? O_CREAT : 0), true, record.fd);
}

// Syncs the folder, so that a rename in it survives a power cut. Best effort: the rename is done.
void SyncFolder(const fs::path& folder) {
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes what a trim keeps and `text` to a new file beside the record and renames it over the
// record, under the record's exclusive lock.
std::optional<std::string> TrimAndAppend(const fs::path& path, int fd, uint64_t size, std::uintmax_t keep,
                                         const std::string& text) {
  const fs::path fresh = Beside(path, ".new");
  // Left by a run killed during its trim; O_EXCL below makes sure the file written is our own.
  if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) return Why(("unlink " + fresh.string()).c_str());
  const Descriptor out(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (out.get() < 0) return Why(("open " + fresh.string()).c_str());
  struct stat status {};
  // The record's own permissions, which its user may have widened for a line's group.
  if (::fstat(fd, &status) == 0) ::fchmod(out.get(), status.st_mode & 0777);
  PosixRecordFile record(fd), into(out.get());
  std::optional<std::string> problem = WriteTrimmedRecord(record, size, keep, text, into);
  if (!problem) {
    RecordStep();
    if (::fdatasync(out.get()) != 0) problem = Why("fdatasync");
  }
  if (!problem) {
    RecordStep();
    if (::rename(fresh.c_str(), path.c_str()) != 0) problem = Why("rename");
  }
  if (problem) {
    ::unlink(fresh.c_str());
    return problem;
  }
  SyncFolder(FolderOf(path));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                                            std::uintmax_t bound, std::uintmax_t keep) {
  LockedRecord locked;
  if (auto problem = OpenForWriting(path, true, locked)) return problem;
  struct stat status {};
  if (::fstat(locked.fd.get(), &status) != 0) return Why("fstat");
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  PosixRecordFile file(locked.fd.get());
  std::string text;
  if (auto problem = AppendedText(file, size, line, text)) return problem;

  if (size + text.size() > bound) {
    if (auto problem = TrimAndAppend(path, locked.fd.get(), size, keep, text)) return "cannot trim it: " + *problem;
    return std::nullopt;
  }
  // One write, so that a reader or another writer never sees half of it beside its own.
  RecordStep();
  ssize_t written;
  do written = ::write(locked.fd.get(), text.data(), text.size());
  while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(text.size())) {
    std::string why = written < 0 ? Why("write") : "write: the disk took only part of the line";
    // A torn line would be skipped by readers, but it need not stay.
    if (::ftruncate(locked.fd.get(), static_cast<off_t>(size)) != 0) why += " (and the part written stays)";
    return why;
  }
  RecordStep();
  if (::fdatasync(locked.fd.get()) != 0) return Why("fdatasync");
  return std::nullopt;
}

std::optional<std::string> RecordPlaceProblem(const std::filesystem::path& path) {
  LockedRecord locked;
  if (auto problem = OpenForWriting(path, false, locked)) return problem;
  if (locked.fd.get() >= 0) return std::nullopt;
  // No record yet: the append would make it in its folder.
  const fs::path folder = FolderOf(path);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "cannot make it in " + folder.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> ReadRecordText(const std::filesystem::path& path, std::string& why) {
  Descriptor fd;
  if (auto problem = OpenRecord(path, O_RDONLY, false, fd)) {
    why = *problem;
    return std::nullopt;
  }
  if (fd.get() < 0) return std::string();
  // Shared: never in the middle of another run's trim. Where the lock file is out of reach,
  // the record as opened is read without it (update_record_file.h says why that is safe).
  Descriptor lock;
  if (!TakeLock(path, LOCK_SH, lock)) {
    // Opened again under the lock: a trim may have renamed a new record over it meanwhile.
    if (auto problem = OpenRecord(path, O_RDONLY, false, fd)) {
      why = *problem;
      return std::nullopt;
    }
    if (fd.get() < 0) return std::string();
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    why = Why("fstat");
    return std::nullopt;
  }
  PosixRecordFile file(fd.get());
  return ReadRecordEnd(file, static_cast<uint64_t>(status.st_size), why);
}

}  // namespace vek
