// The update record file, shared by every run of both programs, several at once: appended one
// whole line per write under an exclusive lock (flock on Linux, LockFileEx on Windows) and
// flushed to the disk before the lock is let go, so that parallel runs never interleave and
// a power cut loses at most the line being written. Bounded: when an append would take the
// file past kRecordBound, the oldest lines go first (in place, under the same lock), down to
// kRecordKeep, so that a production line's record never fills the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vek {

inline constexpr std::uintmax_t kRecordBound = 4 * 1024 * 1024;
// What a trim keeps: well under the bound, so that a full record is trimmed once in a while
// rather than at every run.
inline constexpr std::uintmax_t kRecordKeep = 3 * 1024 * 1024;

// Appends `line` (one JSON object, no line end) to the record at `path`, making its folder
// when missing. Returns why it could not, or nothing when the line is on the disk.
std::optional<std::string> AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                                            std::uintmax_t bound = kRecordBound, std::uintmax_t keep = kRecordKeep);

// A run's entry, with this machine's name, appended as AppendRecordLine does: what both
// programs call at the end of a run on a port.
struct UpdateRecordEntry;
std::optional<std::string> AppendUpdateRecord(const std::filesystem::path& path, UpdateRecordEntry entry);

// The text of the record at `path`, at most its last kRecordReadLimit bytes (a record that
// grew past that was not written by us; reading starts at a line). Nothing when it cannot be
// read, with the reason in `why`; an absent record is empty.
inline constexpr std::uintmax_t kRecordReadLimit = 16 * 1024 * 1024;
std::optional<std::string> ReadRecordText(const std::filesystem::path& path, std::string& why);

// The record's default place: on Linux $XDG_STATE_HOME/vek720/updates.jsonl ($HOME/.local/state
// when unset), on Windows <local application data>\VEK720\updates.jsonl. Empty when the system
// names no such folder.
std::filesystem::path DefaultRecordPath();
// This machine's name, for the record.
std::string HostName();

// Paths as the programs take them (UTF-8) and back, whatever the system's own code page.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace vek
