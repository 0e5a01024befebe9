// The line a front end adds when the port cannot be opened: what stands in the way and what
// the user can do about it. The report line itself ("... is not ready!") stays the same for
// every cause.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link/port_open_failure.h"
#include "ports/adapter_identity.h"

namespace vek {

struct PortHolder {
  int pid = 0;
  std::string command;  // the process's command name, as ps shows it
};

// What the system can tell beyond the cause, gathered only for the cause that needs it.
struct PortFacts {
  std::vector<std::string> ports;    // no such device: the ports --list-ports offers
  std::string group;                 // permission denied: the device's group, when that group may use it
  std::vector<PortHolder> holders;   // busy: the processes that have the device open
  // Busy with no holder seen: some process's descriptors could not be read (another user's).
  bool holdersHidden = false;
  // The services known to take serial ports that run (brltty, ModemManager, gpsd): gathered
  // for a busy port whose holder is hidden, and for a missing one (brltty takes CH340 and
  // CP210x adapters whole, and their tty disappears).
  std::vector<PortHolder> services{};
};

// Right after a hot-plug the kernel's node is root's alone until udev's rules have run and
// given it its group; on a loaded machine that takes up to about this long.
inline constexpr std::chrono::milliseconds kUdevSettleTime{2000};

// How long ago the device of `port` appeared, for a refusal of permission (Linux: its node's
// time stamps); nothing for any other cause, on Windows, or when it cannot be told.
std::optional<std::chrono::milliseconds> GatherDeviceAge(PortOpenCause cause, const std::string& port);

// How long to wait before opening the port once more after `failure`: only a refusal of
// permission while the device is younger than kUdevSettleTime is worth another try (its group
// may not be set yet), and only once, so that a refusal for good ends the run after at most
// kUdevSettleTime. Nothing when the port is not to be tried again.
std::optional<std::chrono::milliseconds> PermissionRetryWait(const PortOpenFailure& failure,
                                                             std::optional<std::chrono::milliseconds> deviceAge,
                                                             bool triedAgainAlready);

// What may explain a logger that does not answer, gathered without touching any port.
struct NoAnswerFacts {
  bool modemManagerRuns = false;  // Linux: a ModemManager process is running
  std::string device;             // the device the run used ("/dev/ttyUSB0")
  AdapterIdentity adapter;        // its adapter, for a rule that picks it
};

NoAnswerFacts GatherNoAnswerFacts(const std::string& device, const AdapterIdentity& adapter);

// The line after a run whose repeats ran out without an answer; empty when nothing the program
// saw explains it. ModemManager probes every new USB serial port with AT commands for some
// seconds, so the fix is a udev rule that keeps it off the adapter, ready to copy.
std::string NoAnswerHint(const NoAnswerFacts& facts);

// Gathers the facts the hint for `cause` names (port list, device group, processes holding it,
// services that take ports).
// Linux reads the processes under `procRoot`.
PortFacts GatherPortFacts(PortOpenCause cause, const std::string& port, const std::string& procRoot = "/proc");

// One line without the program's name: the cause, then the fix.
std::string PortOpenHint(const PortOpenFailure& failure, const std::string& port, const PortFacts& facts);

// The cause as a word for scripts (the "cause" field of --json).
const char* PortOpenCauseName(PortOpenCause cause);

}  // namespace vek
