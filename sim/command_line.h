// The simulator's command line. Option names are fixed: scripts and tests rely on them.
#pragma once

#include <optional>

#include "sim_settings.h"

namespace vek::sim {

// The settings, or nothing when the program is to end at once with `exitCode`
// (after --help or --version: 0; after a bad option: the parser's code, with its message on stderr).
std::optional<SimSettings> ParseCommandLine(int argc, char** argv, int& exitCode);

}  // namespace vek::sim
