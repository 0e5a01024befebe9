#include "app/update_record_file_access.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/update_record_file.h"
#include "app/update_record_reading.h"

namespace vek {

namespace {

// Pieces in which a trim copies the kept lines: small, as the command line's whole update must
// fit in a few MiB.
constexpr std::size_t kCopyChunk = 64 * 1024;

std::atomic<RecordStepWatch> g_stepWatch{nullptr};

}  // namespace

std::optional<std::string> NotAnUpdateRecord(RecordFileAccess& file, std::uint64_t size) {
  if (size == 0) return std::nullopt;
  // A line longer than an entry can be is not one: no need to read further to know.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxRecordLine + 1)), '\0');
  std::size_t got = 0;
  if (!file.ReadAt(head.data(), head.size(), 0, got)) return file.Why(RecordFileAccess::Call::kRead);
  head.resize(got);
  const std::size_t nl = head.find('\n');
  if (nl != std::string::npos && ParseRecord(head.substr(0, nl + 1)).objects.size() == 1) return std::nullopt;
  // A record whose first entry a crash cut off: the next append starts a line of its own.
  if (nl == std::string::npos && got == size && IsCutOffObject(head)) return std::nullopt;
  return "it is not an update record (its first line is not an entry)";
}

std::optional<std::string> AppendedText(RecordFileAccess& file, std::uint64_t size, const std::string& line,
                                        std::string& text) {
  char last = '\n';
  std::size_t got = 0;
  if (size > 0 && !file.ReadAt(&last, 1, size - 1, got)) return file.Why(RecordFileAccess::Call::kRead);
  text = (last == '\n' ? "" : "\n") + line + "\n";
  return std::nullopt;
}

std::optional<std::string> WriteTrimmedRecord(RecordFileAccess& record, std::uint64_t size, std::uintmax_t keep,
                                              const std::string& text, RecordFileAccess& into) {
  using Call = RecordFileAccess::Call;
  const std::uintmax_t room = keep > text.size() ? keep - text.size() : 0;
  // What is kept begins at `size - room` or after it, where a line begins: after the first line
  // end from the byte before it on. A line that begins there fits exactly; with no line end,
  // nothing is kept.
  std::vector<char> chunk(kCopyChunk);
  std::uint64_t from = size > room ? size : 0;
  if (size > room) {
    for (std::uint64_t at = size - room - 1; at < size;) {
      std::size_t got = 0;
      if (!record.ReadAt(chunk.data(), chunk.size(), at, got)) return record.Why(Call::kRead);
      if (got == 0) break;
      if (const void* nl = std::memchr(chunk.data(), '\n', got)) {
        from = at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - chunk.data()) + 1;
        break;
      }
      at += got;
    }
  }
  std::uint64_t to = 0;
  for (std::uint64_t at = from; at < size;) {
    std::size_t got = 0;
    if (!record.ReadAt(chunk.data(), chunk.size(), at, got)) return record.Why(Call::kRead);
    if (got == 0) break;
    if (!into.WriteAt(chunk.data(), got, to)) return into.Why(Call::kWrite);
    at += got;
    to += got;
  }
  // `text` begins with a line end when the record's last line is torn; with nothing kept, the
  // torn line is gone and the line end with it.
  std::string_view tail = text;
  if (to == 0 && !tail.empty() && tail.front() == '\n') tail.remove_prefix(1);
  if (!into.WriteAt(tail.data(), tail.size(), to)) return into.Why(Call::kWrite);
  return std::nullopt;
}

std::optional<std::string> ReadRecordEnd(RecordFileAccess& file, std::uint64_t size, std::string& why) {
  // From the byte before the limit, so that a line beginning right at the limit is known whole.
  const bool over = size > kRecordReadLimit;
  const std::uint64_t start = over ? size - kRecordReadLimit - 1 : 0;
  std::string text(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  if (!file.ReadAt(text.data(), text.size(), start, got)) {
    why = file.Why(RecordFileAccess::Call::kRead);
    return std::nullopt;
  }
  text.resize(got);
  // Reading began inside a line, which is not ours to parse.
  if (over) {
    const std::size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return text;
}

void WatchRecordSteps(RecordStepWatch watch) { g_stepWatch.store(watch); }

void RecordStep() {
  if (const RecordStepWatch watch = g_stepWatch.load()) watch();
}

}  // namespace vek
