// The system-dependent half of updating several loggers side by side: starting one child
// process per port and relaying its report lines (several_ports_linux.cpp,
// several_ports_win32.cpp). several_ports.cpp keeps what both share.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/firmware_bytes_handoff.h"

namespace vek::cli {

struct PortRun {
  std::string port;
  // The child's exit status when it exited by itself; kExitFailure when it was killed, did
  // not start, or its end could not be learnt. Starts as a failure, so that a child whose
  // end was never read can never count as updated.
  int exitCode = kExitFailure;
  // How it ended, for the summary: "exit status 0", "killed by signal 11 (SIGSEGV)", ...
  std::string end = "its end is unknown";
};

// The arguments after the program's path for the child that updates `port`.
std::vector<std::string> ChildArguments(const std::vector<std::string>& passOn, const std::string& port);

// Writes the complete lines at the front of `partial` to `out` and keeps the rest; with
// `flushAll` the rest too, ended by a newline.
void RelayLines(std::string& partial, std::FILE* out, bool flushAll);

// Where the children's output goes.
struct ChildOutput {
  // Their standard output, relayed line by line as it comes (RelayLines), unless `line` is set.
  std::FILE* out = nullptr;
  // Each complete line of the child of port `index`, without its line end, in place of `out`.
  std::function<void(size_t index, const std::string& line)> line;
  // Called every few hundred milliseconds while the children run, never at once with `line`.
  std::function<void()> tick;
  // Their standard error comes the same way, mixed with the output line by line; else it is
  // the parent's.
  bool withErrors = false;
};

// Hands the complete lines at the front of `partial`, of the child of port `index`, to
// `output` and keeps the rest; with `flushAll` the rest too.
void DeliverLines(const ChildOutput& output, size_t index, std::string& partial, bool flushAll);

// Runs this program once per port (ChildArguments), hands every child's output to `output` as
// it comes, passes a stop request of the user on to the children, and gives how each port's
// child ended. Every child inherits `handedOver` when there is one.
std::vector<PortRun> RunChildren(const std::vector<std::string>& ports, const std::vector<std::string>& passOn,
                                 const InheritedBytes* handedOver, const ChildOutput& output);

}  // namespace vek::cli
