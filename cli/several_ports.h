// Updating several loggers side by side, as production lines do: one child process per port.
// The catalogue's SelectedImage and the run options are process-wide and every worker writes
// SelectedImage, so workers of different loggers must never share a process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vek::cli {

// Re-runs this program once per port with `passOn` (PassOnArguments) plus "--port P --report-label P --yes", relays the children's report lines as they
// come (on a terminal without `json`, as one table redrawn in place, from the children's
// --json), prints a summary and returns the combined exit status: 0 when every logger was
// updated, the common status when all failed alike, else 1. With `fileBytes`, the firmware
// file as this process read and checked it, every child updates from those bytes
// (firmware_bytes_handoff.h) and never opens the file itself. `readInfoOnly` tells the word of
// a success in the JSON summary, as each child's own summary gives it.
int RunOnSeveralPorts(const std::vector<std::string>& ports, const std::vector<std::string>& passOn,
                      const std::string* fileBytes, bool json, bool readInfoOnly, std::FILE* out);

// The options `app` parsed, as "--name=value" (flags too: "--yes=true"), without those in
// `leftOut` (such as "--port"). Built from what was parsed rather than from the command line,
// so that every form the parser accepts ("--port A B", "--port=A", "-y") is passed on right.
std::vector<std::string> PassOnArguments(const CLI::App& app, const std::vector<std::string>& leftOut);

}  // namespace vek::cli
