/*
 * Gives each port name a key to compare and reports two names whose keys agree, and words the
 * complaint about an adapter name that cannot be used. Both checks come in two forms: one works on
 * the present ports it is handed, the other gathers them first and passes them on. Only adapter
 * names are resolved against that list; a device name goes straight to PortIdentity.
 */
#include "ports/port_identity.h"

#include <algorithm>
#include <cctype>

namespace vek {

namespace {

bool AnyAdapterName(const std::vector<std::string>& ports) {
  return std::any_of(ports.begin(), ports.end(),
                     [](const std::string& port) { return ParsePortName(port).form != PortNameForm::Device; });
}

std::vector<ListedPort> PresentPortsIfNeeded(const std::vector<std::string>& ports) {
  return AnyAdapterName(ports) ? IdentifyPorts(ReadSystemPortMap()) : std::vector<ListedPort>{};
}

std::string DeviceKey(const std::string& name, const std::vector<ListedPort>& present) {
  const PortName parsed = ParsePortName(name);
  if (parsed.form == PortNameForm::Device) return PortIdentity(name);
  const PortResolution resolution = ResolvePortName(name, present);
  if (!resolution.port.empty()) return PortIdentity(resolution.port);
  // Left are names that resolved to no one port. The leading words keep the two kinds apart, so a
  // location and a serial number with the same text do not count as equal.
  if (parsed.form == PortNameForm::Location) return "location " + parsed.value;
  std::string serial = parsed.value;
  for (char& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "serial " + serial;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> FindSamePort(const std::vector<std::string>& ports,
                                                                const std::vector<ListedPort>& present) {
  std::vector<std::string> keys;
  keys.reserve(ports.size());
  for (const auto& port : ports) keys.push_back(DeviceKey(port, present));
  // The later name drives the outer loop, so the pair completed first wins: keys A, B, B, A give
  // the second and third names, not the first and fourth.
  for (size_t later = 1; later < ports.size(); ++later)
    for (size_t earlier = 0; earlier < later; ++earlier)
      if (keys[earlier] == keys[later]) return std::make_pair(ports[earlier], ports[later]);
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> FindSamePort(const std::vector<std::string>& ports) {
  return FindSamePort(ports, PresentPortsIfNeeded(ports));
}

std::string AdapterNamesProblem(const std::vector<std::string>& ports, const std::vector<ListedPort>& present) {
  for (const auto& port : ports) {
    if (std::string problem = AdapterNameProblem(port); !problem.empty()) return problem;
    if (ParsePortName(port).form == PortNameForm::Device) continue;
    const PortResolution resolution = ResolvePortName(port, present);
    if (resolution.several.empty()) continue;
    std::string several;
    for (const auto& p : resolution.several) several += (several.empty() ? "" : ", ") + p;
    return "--port " + port + " picks " + std::to_string(resolution.several.size()) + " ports (" + several +
           "): name one of them by its location (see --list-ports)";
  }
  return {};
}

std::string AdapterNamesProblem(const std::vector<std::string>& ports) {
  return AdapterNamesProblem(ports, PresentPortsIfNeeded(ports));
}

}  // namespace vek
