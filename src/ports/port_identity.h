// Whether two port names given on the command line lead to one device (one file per system:
// port_identity_posix.cpp, port_identity_win32.cpp). Two runs on one device would update the
// logger once and then fail as "busy", so such a command line is refused before anything starts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/adapter_names.h"

namespace vek {

// A key that is equal for names of the same device: on POSIX the device number of a
// character device (so that ttyUSB0, /dev/ttyUSB0 and a /dev/serial/by-id link agree), else
// the resolved path, else the path as written, tidied; on Windows the device path, case folded.
std::string PortIdentity(const std::string& name);

// The first two names in `ports` that lead to the same device, in command-line order. An
// adapter name (serial:..., location:...) stands for the port it picks among `present`; one
// that picks none is compared as written (serial numbers ignoring case).
std::optional<std::pair<std::string, std::string>> FindSamePort(const std::vector<std::string>& ports,
                                                                const std::vector<ListedPort>& present);
// The same against the ports present now (read only when an adapter name is given).
std::optional<std::pair<std::string, std::string>> FindSamePort(const std::vector<std::string>& ports);

// Why an adapter name among `ports` cannot be used: empty or too long, or it picks several of
// the ports `present` (two ports of one dual adapter share its serial number). Empty when all
// can be used; one that picks no port may still be plugged in before its run starts.
std::string AdapterNamesProblem(const std::vector<std::string>& ports, const std::vector<ListedPort>& present);
std::string AdapterNamesProblem(const std::vector<std::string>& ports);

}  // namespace vek
