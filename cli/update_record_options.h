// The update record on the command line: where it goes (--record FILE, --no-record), writing a
// run's entry, and --history, which prints it.
#pragma once

#include <cstdio>
#include <filesystem>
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
  std::string since;   // --since, as given
  std::string serial;  // --serial
};

void AddRecordOptions(CLI::App& app, RecordChoice& choice);

// The record file this run uses; empty when there is none (--no-record, or no place known).
std::filesystem::path RecordPlace(const RecordChoice& choice);

// Appends the entry of a run on a port, with this machine's name. When that fails the run
// goes on as it ended: one line on `err` says so, and the exit status stays the update's.
void WriteRunRecord(const RecordChoice& choice, UpdateRecordEntry entry, std::FILE* err = stderr);

}  // namespace vek::cli
