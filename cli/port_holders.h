// Who keeps a device from being opened, read from the system (Linux: /proc; the device's group
// from its inode). Every lookup gives nothing rather than an error when it cannot read.
#pragma once

#include <string>
#include <vector>

#include "cli/port_open_hint.h"

namespace vek::cli {

// The processes under `procRoot` that have `path` (or another name of the same device or
// file) open, by pid. Processes whose descriptors this user may not read are left out.
std::vector<PortHolder> ProcessesHolding(const std::string& path, const std::string& procRoot = "/proc");

// The name of the group that owns `path`, when that group may read and write it and is not
// root's (joining it then gives access); empty otherwise.
std::string DeviceGroup(const std::string& path);

}  // namespace vek::cli
