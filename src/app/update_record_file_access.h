// The record file's work that is the same on every system, over the few calls that are not: which
// lines a trim keeps and how they move forward, and where reading the record's end begins. Each
// system's backend opens and locks the file and hands these its own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vek {

// The record file, opened and locked by its system's backend.
class RecordFileAccess {
 public:
  enum class Call { kRead, kWrite, kResize };

  virtual ~RecordFileAccess() = default;
  // Up to `size` bytes from `offset` into `into`, `got` of them: fewer only where the file ends.
  virtual bool ReadAt(char* into, std::size_t size, std::uint64_t offset, std::size_t& got) = 0;
  // All `size` bytes at `offset`, whatever the file's mode.
  virtual bool WriteAt(const char* from, std::size_t size, std::uint64_t offset) = 0;
  virtual bool Resize(std::uint64_t size) = 0;
  // Right after a call failed: the call by its system's name, and the system's reason.
  virtual std::string Why(Call call) const = 0;
};

// Keeps the newest whole lines of the file's `size` bytes that fit in `keep`, moved to its start,
// and cuts the file after them. Returns why it could not.
std::optional<std::string> KeepNewestLines(RecordFileAccess& file, std::uint64_t size, std::uintmax_t keep);

// The text of a record of `size` bytes: at most its last kRecordReadLimit bytes, from the first
// whole line among them. Nothing when it cannot be read, with the reason in `why`.
std::optional<std::string> ReadRecordEnd(RecordFileAccess& file, std::uint64_t size, std::string& why);

}  // namespace vek
