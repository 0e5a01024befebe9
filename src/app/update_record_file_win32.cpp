// The record file on Windows: LockFileEx on the lock file beside it, which every writer and
// reader of the record takes, so several processes (the children of a several-port run, the
// desktop program) may write at once. The lock is not on the record itself, as a trim moves a
// new file over it and a lock on the old one would then guard nothing; and locked ranges bar
// other handles' reads and writes on Windows, which the record's own bytes must not be.
#include "firmware/windows_prelude.h"

#include <cstdint>
#include <string>

#include "app/update_record_file.h"
#include "app/update_record_file_access.h"

namespace vek {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kMoveAttempts = 20;
constexpr DWORD kMovePauseMs = 50;

class File {
 public:
  explicit File(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~File() { Reset(INVALID_HANDLE_VALUE); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return h_; }
  bool open() const { return h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h) {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);  // also lets go of a lock
    h_ = h;
  }

 private:
  HANDLE h_;
};

// Call this straight after the failure: a later Windows call may replace the code that
// GetLastError returns.
std::string Why(const char* what) {
  const DWORD code = GetLastError();
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
  std::string message(text, n);
  // System messages end in a full stop and CR LF; stripping them lets callers append text. With no
  // message at all, code 5 would read "error 5".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return std::string(what) + ": " + (message.empty() ? "error " + std::to_string(code) : message);
}

fs::path Beside(const fs::path& record, const wchar_t* suffix) {
  fs::path path = record;
  path += suffix;
  return path;
}

// Splits a 64-bit offset into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

class WindowsRecordFile : public RecordFileAccess {
 public:
  explicit WindowsRecordFile(HANDLE h) : h_(h) {}

  bool ReadAt(char* into, size_t size, uint64_t offset, size_t& got) override {
    got = 0;
    while (got < size) {
      OVERLAPPED at = At(offset + got);
      DWORD n = 0;
      if (!ReadFile(h_, into + got, static_cast<DWORD>(size - got), &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return false;
      }
      if (n == 0) break;
      got += n;
    }
    return true;
  }
  bool WriteAt(const char* from, size_t size, uint64_t offset) override {
    size_t done = 0;
    while (done < size) {
      RecordStep();
      OVERLAPPED at = At(offset + done);
      DWORD n = 0;
      if (!WriteFile(h_, from + done, static_cast<DWORD>(size - done), &n, &at) || n == 0) return false;
      done += n;
    }
    return true;
  }
  bool Resize(uint64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) && SetEndOfFile(h_);
  }
  std::string Why(Call call) const override {
    return vek::Why(call == Call::kRead ? "ReadFile" : call == Call::kWrite ? "WriteFile" : "SetEndOfFile");
  }

 private:
  HANDLE h_;
};

// Opens the record at `path` and checks it is one to use; a missing one (with OPEN_EXISTING)
// leaves `file` closed and is no problem. FILE_FLAG_OPEN_REPARSE_POINT: a link or junction at
// the record's own name is opened itself, to be refused, never followed.
std::optional<std::string> OpenRecord(const fs::path& path, DWORD access, DWORD disposition, bool writing,
                                      File& file) {
  file.Reset(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.open()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return Why("CreateFileW");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return Why("GetFileInformationByHandle");
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::string("it is a reparse point (a link), which is not followed");
  if (GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::string("not a regular file");
  if (!writing) return std::nullopt;
  WindowsRecordFile contents(file.get());
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return NotAnUpdateRecord(contents, size);
}

// The lock file beside the record, made when missing, locked exclusively or shared.
std::optional<std::string> TakeLock(const fs::path& record, bool exclusive, File& lock) {
  const fs::path path = Beside(record, L".lock");
  lock.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // A reader may lack the right to make it, not to lock it: a read handle is enough.
  if (!lock.open() && !exclusive && GetLastError() == ERROR_ACCESS_DENIED)
    lock.Reset(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!lock.open()) return "its lock file " + PathToUtf8(path) + ": " + Why("CreateFileW");
  OVERLAPPED at{};
  if (!LockFileEx(lock.get(), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at)) return Why("LockFileEx");
  return std::nullopt;
}

struct LockedRecord {
  File lock, file;
};
std::optional<std::string> OpenForWriting(const fs::path& path, bool create, LockedRecord& record) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return "cannot make its folder: " + ec.message();
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  // Checked before the lock too, so that a file that is no record gets no lock file beside it.
  if (auto problem = OpenRecord(path, kAccess, OPEN_EXISTING, true, record.file)) return problem;
  // Not held while waiting for the lock: an open handle bars the move of a trim under way.
  record.file.Reset(INVALID_HANDLE_VALUE);
  if (auto problem = TakeLock(path, true, record.lock)) return problem;
  // Again under the lock: another run may have trimmed the record (moved a new one over it)
  // or made it meanwhile.
  return OpenRecord(path, kAccess, create ? OPEN_ALWAYS : OPEN_EXISTING, true, record.file);
}

// Writes what a trim keeps and `text` to a new file beside the record and moves it over the
// record, under the record's exclusive lock. Closes the record's handle, which would bar the move.
std::optional<std::string> TrimAndAppend(const fs::path& path, File& recordFile, uint64_t size, std::uintmax_t keep,
                                         const std::string& text) {
  const fs::path fresh = Beside(path, L".new");
  // Left by a run killed during its trim; CREATE_NEW below makes sure the file written is our own.
  if (!DeleteFileW(fresh.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return Why("DeleteFileW");
  std::optional<std::string> problem;
  {
    const File out(CreateFileW(fresh.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!out.open()) return Why("CreateFileW");
    WindowsRecordFile record(recordFile.get()), into(out.get());
    problem = WriteTrimmedRecord(record, size, keep, text, into);
    if (!problem) {
      RecordStep();
      if (!FlushFileBuffers(out.get())) problem = Why("FlushFileBuffers");
    }
  }
  recordFile.Reset(INVALID_HANDLE_VALUE);
  if (!problem) {
    RecordStep();
    // A program that holds the record open without the lock (a virus scanner, an editor, a
    // reader where the lock file is out of reach) bars the move for a moment.
    bool moved = false;
    for (int attempt = 0; !moved && attempt < kMoveAttempts; ++attempt) {
      if (attempt > 0) Sleep(kMovePauseMs);
      moved = MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      if (!moved && GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) break;
    }
    if (!moved) problem = Why("MoveFileExW");
  }
  if (problem) DeleteFileW(fresh.c_str());
  return problem;
}

}  // namespace

std::optional<std::string> AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                                            std::uintmax_t bound, std::uintmax_t keep) {
  LockedRecord locked;
  if (auto problem = OpenForWriting(path, true, locked)) return problem;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(locked.file.get(), &size)) return Why("GetFileSizeEx");
  const uint64_t end = static_cast<uint64_t>(size.QuadPart);
  WindowsRecordFile access(locked.file.get());
  std::string text;
  if (auto problem = AppendedText(access, end, line, text)) return problem;

  if (end + text.size() > bound) {
    if (auto problem = TrimAndAppend(path, locked.file, end, keep, text)) return "cannot trim it: " + *problem;
    return std::nullopt;
  }
  // One write at the end, under the lock every writer takes.
  RecordStep();
  OVERLAPPED at = At(end);
  DWORD written = 0;
  if (!WriteFile(locked.file.get(), text.data(), static_cast<DWORD>(text.size()), &written, &at) ||
      written != text.size()) {
    std::string why = Why("WriteFile");
    if (!access.Resize(end)) why += " (and the part written stays)";
    return why;
  }
  RecordStep();
  if (!FlushFileBuffers(locked.file.get())) return Why("FlushFileBuffers");
  return std::nullopt;
}

std::optional<std::string> RecordPlaceProblem(const std::filesystem::path& path) {
  LockedRecord locked;
  if (auto problem = OpenForWriting(path, false, locked)) return problem;
  if (locked.file.open()) return std::nullopt;
  // No record yet: one made and gone at once under the lock, as folder rights on Windows are
  // more than a mode to read.
  const File probe(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!probe.open()) return "cannot make it: " + Why("CreateFileW");
  return std::nullopt;
}

std::optional<std::string> ReadRecordText(const std::filesystem::path& path, std::string& why) {
  File file;
  if (auto problem = OpenRecord(path, GENERIC_READ, OPEN_EXISTING, false, file)) {
    why = *problem;
    return std::nullopt;
  }
  if (!file.open()) return std::string();
  // Shared: never in the middle of another run's trim. Not held while waiting for the lock:
  // an open handle bars the move of a trim under way. Where the lock file is out of reach,
  // the record is read without it (update_record_file.h says why that is safe).
  file.Reset(INVALID_HANDLE_VALUE);
  File lock;
  TakeLock(path, false, lock);
  // Opened again: a trim may have moved a new record over it meanwhile.
  if (auto problem = OpenRecord(path, GENERIC_READ, OPEN_EXISTING, false, file)) {
    why = *problem;
    return std::nullopt;
  }
  if (!file.open()) return std::string();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    why = Why("GetFileSizeEx");
    return std::nullopt;
  }
  WindowsRecordFile access(file.get());
  return ReadRecordEnd(access, static_cast<uint64_t>(size.QuadPart), why);
}

}  // namespace vek
