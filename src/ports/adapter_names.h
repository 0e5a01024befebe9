// Naming a port by its adapter rather than by the name the system gave it this time: a
// re-plugged adapter may come back as ttyUSB1 or COM7, but keeps its serial number, and one
// plugged into the same socket keeps its location. The forms --port takes:
//   serial:<serial number>   the adapter whose USB serial number this is (letter case ignored,
//                            as Windows keeps it in capitals)
//   location:<place>         the adapter plugged in there: the name of any of its links under
//                            /dev/serial/by-path on Linux, its location path on Windows
//   anything else            a device name or path, as before
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ports/adapter_identity.h"
#include "ports/port_list.h"

namespace vek {

enum class PortNameForm { Device, SerialNumber, Location };

struct PortName {
  PortNameForm form = PortNameForm::Device;
  std::string value;  // the serial number or the place; for a device, the name as given
};

// The form of `name`. A prefix with nothing after it ("serial:") is a device name like any
// other; the caller refuses it (see AdapterNameProblem).
PortName ParsePortName(const std::string& name);

// Why an adapter name cannot be used as given (empty for a usable one, and for every device
// name): an empty value, or one longer than any the system keeps.
std::string AdapterNameProblem(const std::string& name);

// "the adapter with the serial number \"FT1234AB\"", "the adapter at \"pci-...\"", or the
// device name quoted: what a message says was looked for.
std::string DescribePortName(const PortName& name);

struct ListedPort {
  std::string port;  // the name to open it by
  AdapterIdentity adapter;

  bool operator==(const ListedPort&) const = default;
};

// Who a port's adapter is; ReadAdapterIdentity asks the system.
using AdapterReader = std::function<AdapterIdentity(const std::string& port)>;

// Every port of `map` (built-in UARTs too: a location can name one) with its identity, read
// from the system without opening any port.
std::vector<ListedPort> IdentifyPorts(const PortMap& map);
std::vector<ListedPort> IdentifyPorts(const PortMap& map, const AdapterReader& read);

// The ports among `ports` that `name` picks: for a device name, none (it is opened as it is).
std::vector<ListedPort> MatchingPorts(const PortName& name, const std::vector<ListedPort>& ports);

// What a port name stands for at one moment.
struct PortResolution {
  std::string port;                // the name to open; empty when the name picks no port or several
  AdapterIdentity adapter;         // the identity of that port's adapter
  std::vector<std::string> several;  // the ports an adapter name picks when it picks more than one
};

// `name` against `ports`: an adapter name gives the one port it picks; a device name gives
// itself, with the identity of the listed port of that very name.
PortResolution ResolvePortName(const std::string& name, const std::vector<ListedPort>& ports);

// The same against the ports present now. Called at the start of every attempt, so that an
// adapter re-plugged meanwhile is found under its new name.
PortResolution ResolvePortName(const std::string& name);

}  // namespace vek
