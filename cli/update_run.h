// One update from the command line: the update session (session/update_session.h) run to its
// end, what it tells printed through the report output, with the command line's repeats,
// bounded so that a script always gets an answer.
#pragma once

#include <filesystem>
#include <string>

#include "cli/report_output.h"
#include "session/update_session.h"

namespace vek::cli {

struct RunSettings {
  std::string port;  // as given: a device name, or an adapter's (serial:..., location:...; ports/adapter_names.h)
  bool readInfoOnly = false;
  int maxRepeats = 10;  // 0: no limit
  std::string firmwareFile;  // the loaded file's name; empty for the embedded images
  std::filesystem::path recordPlace;  // where the run's entry is appended; empty: no record
  StationFields station = {};  // for the record, set by a station for the unit it runs in a slot
};

// Runs until the update succeeded or failed for good; returns the exit status (exit_status.h).
// SelectedImage must already be prepared (-1 for the embedded images, 0 for a loaded file).
// With `outcome`, how the session ended is kept there: its record entry and whether it was
// written.
int RunUpdate(const RunSettings& settings, ReportOutput& out, SessionOutcome* outcome = nullptr);

}  // namespace vek::cli
