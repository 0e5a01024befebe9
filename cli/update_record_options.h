// The update record on the command line: where it goes (--record FILE, --no-record), whether a
// run may go on without it (--require-record), writing a run's entry, and --history, which
// prints it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/update_record.h"

namespace CLI {
class App;
}

namespace vek::cli {

struct RecordChoice {
  std::string file;  // --record; empty: the default place
  bool none = false;
  bool history = false;
  bool summary = false;  // --summary: with --history, the entries counted per slot
  bool csv = false;      // --csv: with --history, the entries as CSV
  std::string since;   // --since, as given
  std::string serial;  // --serial
  bool required = false;  // --require-record
  // Set by the parent of a several-port run, which checked the record's place before any
  // child started: "fine", or "told" when it said on stderr that the record cannot be written.
  std::string checked;
  // Set by a station for the child it runs on a unit in one of its slots (--record-slot,
  // --record-slot-label, --record-unit, --record-station-run): written into the run's entry.
  StationFields station;
};

void AddRecordOptions(CLI::App& app, RecordChoice& choice);

// The record file this run uses; empty when there is none (--no-record, or no place known).
std::filesystem::path RecordPlace(const RecordChoice& choice);

// Before the logger is touched: whether the run's entry can be written where `choice` says.
// When it cannot, one line on `err` says why, and `choice` remembers that it was said; the
// run goes on (true), but with --require-record it must stop (false: exit status 2).
bool CheckRecordPlace(RecordChoice& choice, std::FILE* err = stderr);

// What the children of a several-port run are told of the check their parent made.
std::string RecordCheckedArgument(const RecordChoice& choice);

// Where the update session appends the run's entry: empty for none (--no-record, or no place
// known).
std::filesystem::path SessionRecordPlace(const RecordChoice& choice);

// After the session appended the run's entry, or could not: when it could not, one line on
// `err` says so (unless the check before the run said it already), and the exit status stays
// the update's.
void TellRecordProblem(const RecordChoice& choice, const std::optional<std::string>& problem, std::FILE* err = stderr);

}  // namespace vek::cli
