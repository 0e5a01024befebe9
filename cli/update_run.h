// One update from the command line: a worker on the port, its notifications printed, and the
// two automatic repeats the desktop program makes (after a communication failure and after
// an echo that differed), bounded here so that a script always gets an answer.
#pragma once

#include <chrono>
#include <string>

#include "cli/report_output.h"
#include "ports/adapter_identity.h"

namespace vek {
class UpdateRecordFacts;
}

namespace vek::cli {

// Pause before a run is repeated after a communication failure: the logger gets time to
// drop whatever it was doing and time out its own half-read message.
inline constexpr std::chrono::milliseconds kRepeatPauseAfterCommError{1500};

struct RunSettings {
  std::string port;  // as given: a device name, or an adapter's (serial:..., location:...; ports/adapter_names.h)
  bool readInfoOnly = false;
  int maxRepeats = 10;  // 0: no limit
};

// Runs until the update succeeded or failed for good; returns the exit status (exit_status.h).
// SelectedImage must already be prepared (-1 for the embedded images, 0 for a loaded file).
// The port name is resolved at the start of every attempt, so that an adapter named by its
// serial number or location is found again after a re-plug under another device name.
// With `facts`, every attempt and notification is also gathered there for the update record;
// with `adapter`, the identity of the adapter the last attempt found is kept there.
int RunUpdate(const RunSettings& settings, ReportOutput& out, UpdateRecordFacts* facts = nullptr,
              AdapterIdentity* adapter = nullptr);

}  // namespace vek::cli
