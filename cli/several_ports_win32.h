// What the Windows half of several-port runs decides on its own, open to tests.
#pragma once

#include "cli/several_ports_children.h"

namespace vek::cli {

// Fills `run`'s exit code and end from a child's exit code (GetExitCodeProcess).
void DescribeExitCode(unsigned long code, PortRun& run);

}  // namespace vek::cli
