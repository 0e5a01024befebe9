// The line vek720-update adds when the port cannot be opened: what stands in the way and what
// the user can do about it. The report line itself ("... is not ready!") stays the same for
// every cause.
#pragma once

#include <string>
#include <vector>

#include "link/port_open_failure.h"

namespace vek::cli {

struct PortHolder {
  int pid = 0;
  std::string command;  // the process's command name, as ps shows it
};

// What the system can tell beyond the cause, gathered only for the cause that needs it.
struct PortFacts {
  std::vector<std::string> ports;    // no such device: the ports --list-ports offers
  std::string group;                 // permission denied: the device's group, when that group may use it
  std::vector<PortHolder> holders;   // busy: the processes that have the device open
};

// Gathers the facts the hint for `cause` names (port list, device group, processes holding it).
PortFacts GatherPortFacts(PortOpenCause cause, const std::string& port);

// One line without the program's name: the cause, then the fix.
std::string PortOpenHint(const PortOpenFailure& failure, const std::string& port, const PortFacts& facts);

// The cause as a word for scripts (the "cause" field of --json).
const char* PortOpenCauseName(PortOpenCause cause);

}  // namespace vek::cli
