// The record file on Windows: LockFileEx, which every writer and reader of the record takes,
// so several processes (the children of a several-port run, the desktop program) may write at
// once. The lock is on one byte far past any data: locked ranges bar other handles' reads and
// writes on Windows, and the record's own bytes stay readable by anyone.
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/update_record_file.h"
#include "app/update_record_file_access.h"

namespace vek {

namespace {

// With a zero low half the locked byte lies at 0x7FFFFFFF00000000, still positive as a signed
// 64-bit offset. LockFileEx accepts a range past the end of the file.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Owns one handle for a scope. Copying is deleted because two owners would close the same handle
// twice. It may hold INVALID_HANDLE_VALUE, so a failed open can be wrapped first and tested
// afterwards.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);  // also lets go of the lock
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return h_; }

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

// Flags of 0 ask for a shared lock. Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the
// lock is free.
bool Lock(HANDLE h, DWORD flags) {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

// Splits a 64-bit offset into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Borrows the handle and never closes it, so the owning File must outlive this object.
class WindowsRecordFile : public RecordFileAccess {
 public:
  explicit WindowsRecordFile(HANDLE h) : h_(h) {}

  // Reaching the end of the file is a success with got below size; false means a real read error.
  bool ReadAt(char* into, size_t size, uint64_t offset, size_t& got) override {
    got = 0;
    while (got < size) {
      OVERLAPPED at = At(offset + got);
      DWORD n = 0;
      if (!ReadFile(h_, into + got, static_cast<DWORD>(size - got), &n, &at)) {
        // A read that starts at or past the end, given through an OVERLAPPED, fails with this code
        // instead of returning zero bytes.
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
      OVERLAPPED at = At(offset + done);
      DWORD n = 0;
      // Zero bytes written counts as failure, otherwise the loop could spin for ever.
      if (!WriteFile(h_, from + done, static_cast<DWORD>(size - done), &n, &at) || n == 0) return false;
      done += n;
    }
    return true;
  }
  // SetEndOfFile cuts or extends at the file pointer, so the pointer moves first. Reads and writes
  // here carry their own offsets and don't depend on it.
  bool Resize(uint64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) && SetEndOfFile(h_);
  }
  std::string Why(Call call) const override {
    // The qualifier is needed because this member hides the free function of the same name.
    return vek::Why(call == Call::kRead ? "ReadFile" : call == Call::kWrite ? "WriteFile" : "SetEndOfFile");
  }

 private:
  HANDLE h_;
};

}  // namespace

std::optional<std::string> AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                                            std::uintmax_t bound, std::uintmax_t keep) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "cannot make its folder: " + ec.message();
  // Read access is needed too, since trimming works through this same handle. The sharing flags
  // let other processes open the file meanwhile; the lock orders them.
  const File file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Why("CreateFileW");
  if (!Lock(file.get(), LOCKFILE_EXCLUSIVE_LOCK)) return Why("LockFileEx");
  LARGE_INTEGER size{};
  // The size is taken only once the lock is held; measured earlier, another writer's line could be
  // overwritten.
  if (!GetFileSizeEx(file.get(), &size)) return Why("GetFileSizeEx");

  const std::string text = line + "\n";
  uint64_t end = static_cast<uint64_t>(size.QuadPart);
  if (end + text.size() > bound) {
    // Old lines get what the new one leaves of keep: keep 600 and a 100-byte text give 500. A text
    // longer than keep gives 0 instead of wrapping round.
    const std::uintmax_t room = keep > text.size() ? keep - text.size() : 0;
    WindowsRecordFile access(file.get());
    if (auto problem = KeepNewestLines(access, end, room)) return "cannot trim it: " + *problem;
    // Trimming can change the length, so the append position is measured again.
    if (!GetFileSizeEx(file.get(), &size)) return Why("GetFileSizeEx");
    end = static_cast<uint64_t>(size.QuadPart);
  }
  // One write at the end, under the lock every writer takes.
  OVERLAPPED at = At(end);
  DWORD written = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, &at) ||
      written != text.size()) {
    // The message is built before Resize, whose own calls could replace the error code. Resize
    // then cuts the file back to its length before this write.
    std::string why = Why("WriteFile");
    if (!WindowsRecordFile(file.get()).Resize(end)) why += " (and the part written stays)";
    return why;
  }
  // On this failure the line is already in the file, so a caller that retries would append it
  // twice.
  if (!FlushFileBuffers(file.get())) return Why("FlushFileBuffers");
  return std::nullopt;
}

std::optional<std::string> ReadRecordText(const std::filesystem::path& path, std::string& why) {
  const File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A record that doesn't exist yet reads as empty text, not as an error.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::string();
    why = Why("CreateFileW");
    return std::nullopt;
  }
  // Shared, so readers don't block each other but wait for a writer's exclusive lock.
  if (!Lock(file.get(), 0)) {
    why = Why("LockFileEx");
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    why = Why("GetFileSizeEx");
    return std::nullopt;
  }
  WindowsRecordFile access(file.get());
  // The file object is destroyed after the result is built, so the lock covers the whole read.
  return ReadRecordEnd(access, static_cast<uint64_t>(size.QuadPart), why);
}

}  // namespace vek
