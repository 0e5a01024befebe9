// What --list-ports prints: each port a logger can be on, on a line of its own as before (so
// that `grep -x /dev/ttyUSB0` still finds it), and under it, indented, who its adapter is and
// the names that find it again after a re-plug.
#pragma once

#include <string>
#include <vector>

#include "ports/adapter_names.h"

namespace vek::cli {

// The whole listing, every line ending in a newline; empty for no ports. What the system and
// the adapter told is shown visible (visible_text.h), so that no descriptor can split a line
// or act on the terminal, and the --port names are quoted for the shell where they need it.
std::string PortListing(const std::vector<ListedPort>& ports);

}  // namespace vek::cli
