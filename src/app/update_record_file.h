// The update record file, shared by every run of both programs, several at once. Every writer
// and reader takes a lock on a file beside it (updates.jsonl.lock: flock on Linux, LockFileEx
// on Windows), exclusive to write, shared to read, so that parallel runs never interleave. An
// append is one whole line in one write, flushed to the disk before the lock is let go, so that
// a power cut loses at most the line being written. Bounded: when an append would take the
// file past kRecordBound, the newest lines that fit in kRecordKeep are written to a new file
// beside it, flushed and renamed over it, so that a production line's record never fills the
// disk and a crash during a trim leaves the old record or the new one, whole.
//
// Only a record is ever written: a file that is not empty and whose first line is not an
// entry, a symbolic link (on Windows a reparse point) at the record's own name, and anything
// but a regular file are refused, and so is, as root, a record that is not root's own or has
// more than one hard link.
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
// (0700 on Linux) when missing. Returns why it could not, or nothing when the line is on the
// disk.
std::optional<std::string> AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                                            std::uintmax_t bound = kRecordBound, std::uintmax_t keep = kRecordKeep);

// A run's entry, with this machine's name, appended as AppendRecordLine does: what both
// programs call at the end of a run on a port.
struct UpdateRecordEntry;
std::optional<std::string> AppendUpdateRecord(const std::filesystem::path& path, UpdateRecordEntry entry);

// Why a record could not be appended at `path`, found before a run begins so that a user
// learns it at once (and a line that must have a record of every unit can stop): what an
// append refuses, a folder that cannot be made, one where the record cannot be made. Makes the
// folder and the lock file as an append would, never the record itself. Nothing when an
// append would go ahead.
std::optional<std::string> RecordPlaceProblem(const std::filesystem::path& path);

// The text of the record at `path`, at most its last kRecordReadLimit bytes (a record that
// grew past that was not written by us; reading starts at a line). Nothing when it cannot be
// read (a symbolic link, not a regular file: a FIFO never makes it wait), with the reason in
// `why`; an absent record is empty. Where the lock file can neither be made nor opened (a
// read-only folder of another user's record), it reads without the lock: a trim replaces the
// record whole, so all it can meet is an append under way, whose line it skips as cut off.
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
