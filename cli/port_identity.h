// Whether two port names given on the command line lead to one device (one file per system:
// port_identity_posix.cpp, port_identity_win32.cpp). Two runs on one device would update the
// logger once and then fail as "busy", so such a command line is refused before anything starts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vek::cli {

// A key that is equal for names of the same device: on POSIX the device number of a
// character device (so that ttyUSB0, /dev/ttyUSB0 and a /dev/serial/by-id link agree), else
// the resolved path, else the path as written, tidied; on Windows the device path, case folded.
std::string PortIdentity(const std::string& name);

// The first two names in `ports` that lead to the same device, in command-line order.
std::optional<std::pair<std::string, std::string>> FindSamePort(const std::vector<std::string>& ports);

}  // namespace vek::cli
