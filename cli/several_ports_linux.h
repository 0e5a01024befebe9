// What the Linux half of several-port runs decides on its own, open to tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "cli/several_ports_children.h"

namespace vek::cli {

// The path the children are started from: this program's file by its real name, or
// /proc/self/exe when that name no longer leads to the running file.
std::string OwnProgramPath();

// A child process and the pipe of its standard output.
struct Child {
  pid_t pid = -1;
  int fd = -1;          // its standard output
  std::string partial;  // a line not yet complete
};

// Starts `program` with `childArgs`, its standard output into a pipe of ours. `inherit`, a
// close-on-exec descriptor or -1, is left open across the child's exec. With `withErrors` the
// child's standard error goes into that pipe too. With `ownGroup` the child gets a process
// group of its own and no terminal input: a Ctrl-C at the terminal reaches only its parent,
// which decides what to pass on (a station lets running updates finish at the first stop).
bool Spawn(Child& c, const std::string& program, const std::vector<std::string>& childArgs, int inherit,
           bool withErrors, std::string& why, bool ownGroup = false);

// Waits for the child's end; a wait that fails leaves the run a failure of unknown end.
void Reap(pid_t pid, PortRun& run);

// Fills `run`'s exit code and end from a wait status.
void DescribeWaitStatus(int status, PortRun& run);

}  // namespace vek::cli
