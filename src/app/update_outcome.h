// How a run ended, as an exit status and one word, the same for both front ends: scripts read
// the status, the update record keeps both.
#pragma once

#include <cstdint>

namespace vek {

// The exit status for the error code of a run's final kError notification: the codes a script
// can act on pass through, every other failure is 1. A stop before programming that was asked
// for (read-info-only) is a success.
int ExitStatusForError(int32_t error, bool readInfoOnly);

// One lower-case word for an exit status ("updated", "port-not-opened", ...), "failed" for
// a status without a word of its own. A read-info-only run that succeeded updated nothing.
const char* OutcomeWord(int status, bool readInfoOnly = false);

}  // namespace vek
