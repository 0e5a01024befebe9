#include "app/update_record_file_access.h"

#include <cstring>
#include <vector>

#include "app/update_record_file.h"

namespace vek {

namespace {

// Pieces in which a trim moves the kept lines forward: small, as the command line's whole
// update must fit in a few MiB.
constexpr std::size_t kMoveChunk = 64 * 1024;

}  // namespace

std::optional<std::string> KeepNewestLines(RecordFileAccess& file, std::uint64_t size, std::uintmax_t keep) {
  using Call = RecordFileAccess::Call;
  if (size <= keep) return std::nullopt;
  // What is kept begins at `size - keep` or after it, where a line begins: after the first line
  // end from the byte before it on. A line that begins there fits exactly; with no line end,
  // nothing is kept.
  std::vector<char> chunk(kMoveChunk);
  std::uint64_t from = size;
  for (std::uint64_t at = size - keep - 1; at < size;) {
    std::size_t got = 0;
    if (!file.ReadAt(chunk.data(), chunk.size(), at, got)) return file.Why(Call::kRead);
    if (got == 0) break;
    if (const void* nl = std::memchr(chunk.data(), '\n', got)) {
      from = at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - chunk.data()) + 1;
      break;
    }
    at += got;
  }
  std::uint64_t to = 0;
  for (std::uint64_t at = from; at < size;) {
    std::size_t got = 0;
    if (!file.ReadAt(chunk.data(), chunk.size(), at, got)) return file.Why(Call::kRead);
    if (got == 0) break;
    if (!file.WriteAt(chunk.data(), got, to)) return file.Why(Call::kWrite);
    at += got;
    to += got;
  }
  if (!file.Resize(to)) return file.Why(Call::kResize);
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

}  // namespace vek
