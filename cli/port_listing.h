// What --list-ports prints: each port a logger can be on, on a line of its own as before (so
// that `grep -x /dev/ttyUSB0` still finds it), and under it, indented, who its adapter is and
// the names that find it again after a re-plug.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ports/adapter_names.h"

namespace vek::cli {

// The whole listing, every line ending in a newline; empty for no ports. What the system and
// the adapter told is shown visible (visible_text.h), so that no descriptor can split a line
// or act on the terminal, and the --port names are quoted for the shell where they need it.
std::string PortListing(const std::vector<ListedPort>& ports);

// The same for --json: one object of type "port" per port, a line each (json_objects.h), with
// its adapter and "names", the names --port takes for it in the listing's order, its device
// first; empty for no ports.
std::string PortListingJson(const std::vector<ListedPort>& ports, std::chrono::system_clock::time_point at);

// --list-ports: the listing on `out`; when there is no port, nothing there (a script reading
// it gets no line) and one line on `err` that says so and what to do. Finding none is an
// answer, not a failure: the exit status is 0 either way.
void ListPorts(const std::vector<ListedPort>& ports, std::FILE* out, std::FILE* err);

}  // namespace vek::cli
