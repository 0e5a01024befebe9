// The record file's work that is the same on every system, over the few calls that are not: what
// an append writes, which lines a trim keeps and how they go into the file that replaces the
// record, whether a file is a record at all, and where reading the record's end begins. Each
// system's backend opens and locks the files and hands these its own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vek {

// A file of the record (the record itself, or the new file a trim writes), opened and locked
// by its system's backend.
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

// Why a file of `size` bytes is not ours to write into or trim: it is not empty and its first
// line is not an entry of the record (a production line's own log named by mistake). Nothing
// when it is a record or empty.
std::optional<std::string> NotAnUpdateRecord(RecordFileAccess& file, std::uint64_t size);

// What appending `line` to a record of `size` bytes writes: the line and its line end, after a
// line end first when the last line has none (a crash tore it), so that the new line is never
// glued to the torn one.
std::optional<std::string> AppendedText(RecordFileAccess& file, std::uint64_t size, const std::string& line,
                                        std::string& text);

// Writes into `into`, a new empty file, the newest whole lines of the record's `size` bytes that
// fit in `keep` together with `text`, and `text` after them: the record as a trim leaves it, to
// be renamed over the record once it is on the disk. Returns why it could not.
std::optional<std::string> WriteTrimmedRecord(RecordFileAccess& record, std::uint64_t size, std::uintmax_t keep,
                                              const std::string& text, RecordFileAccess& into);

// The text of a record of `size` bytes: at most its last kRecordReadLimit bytes, from the first
// whole line among them. Nothing when it cannot be read, with the reason in `why`.
std::optional<std::string> ReadRecordEnd(RecordFileAccess& file, std::uint64_t size, std::string& why);

// Every step of a writer that changes a file on the disk (each write, flush and rename) calls
// RecordStep first. A test sets a watch there to stop the process at any one of them and see
// that what a crash at that step leaves is a whole record; nothing else sets it.
using RecordStepWatch = void (*)();
void WatchRecordSteps(RecordStepWatch watch);
void RecordStep();

}  // namespace vek
