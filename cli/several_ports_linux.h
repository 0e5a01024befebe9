// What the Linux half of several-port runs decides on its own, open to tests.
#pragma once

#include <string>

#include "cli/several_ports_children.h"

namespace vek::cli {

// The path the children are started from: this program's file by its real name, or
// /proc/self/exe when that name no longer leads to the running file.
std::string OwnProgramPath();

// Fills `run`'s exit code and end from a wait status.
void DescribeWaitStatus(int status, PortRun& run);

}  // namespace vek::cli
