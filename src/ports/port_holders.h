// Who keeps a device from being opened, read from the system (Linux: /proc; the device's group
// from its inode; port_holders_linux.cpp). Every lookup gives nothing rather than an error when
// it cannot read.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_open_hint.h"

namespace vek {

// The names are a courtesy at the end of a failed run: on a machine with a great many
// processes the user gets those found by then rather than a wait.
inline constexpr std::chrono::milliseconds kHolderScanBudget{500};

// What a look through the processes tells about who has a device open.
struct HolderScan {
  std::vector<PortHolder> holders;  // by pid, sorted
  // Some process's descriptors could not be read (another user's: a system service run as
  // root, say): the holder may be among them.
  bool hidden = false;
};

// The processes under `procRoot` that have the device at `path` open. `path` may be a symlink
// to it (/dev/serial/by-id/...). A copy of the node under another name (mknod) is not
// recognised: telling it would mean following every descriptor. Processes whose descriptors
// this user may not read are left out, and said to be there; the scan stops after `budget`.
HolderScan ScanHolders(const std::string& path, const std::string& procRoot = "/proc",
                       std::chrono::milliseconds budget = kHolderScanBudget);

// The holders alone (see ScanHolders).
std::vector<PortHolder> ProcessesHolding(const std::string& path, const std::string& procRoot = "/proc",
                                         std::chrono::milliseconds budget = kHolderScanBudget);

// The services known to take serial ports that run under `procRoot`, by pid, sorted: brltty
// (braille displays; it claims CH340 and CP210x adapters), ModemManager and gpsd. Their command
// names can be read whoever runs them, where their descriptors cannot.
std::vector<PortHolder> RunningPortServices(const std::string& procRoot = "/proc",
                                            std::chrono::milliseconds budget = kHolderScanBudget);

// How long ago the device node at `path` appeared: its oldest time stamp, as changing its
// group or mode (udev) or using it moves the others on. Nothing when it cannot be read.
std::optional<std::chrono::milliseconds> DeviceAge(const std::string& path);

// Whether a process whose command name is `command` runs, as /proc under `procRoot` tells;
// the scan stops after `budget`, giving false.
bool ProcessRuns(const std::string& command, const std::string& procRoot = "/proc",
                 std::chrono::milliseconds budget = kHolderScanBudget);

// The name of the group that owns `path`, when that group may read and write it and is not
// root's (joining it then gives access); empty otherwise.
std::string DeviceGroup(const std::string& path);

}  // namespace vek
