/*
 * Turns a port argument into the name to open. ParsePortName splits the text by its prefix,
 * IdentifyPorts pairs each listed port with its adapter's identity, and MatchingPorts filters
 * those pairs; ResolvePortName combines them and accepts an adapter name only when exactly one
 * port matches. Nothing is cached between calls. AdapterNameProblem is a separate check that
 * resolution does not run.
 */
#include "ports/adapter_names.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "ports/adapter_identity_reader.h"

namespace vek {

namespace {

constexpr std::string_view kSerialPrefix = "serial:";
constexpr std::string_view kLocationPrefix = "location:";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Any name of the place, not only the one offered: a location copied from udevadm or from an
// older --list-ports may be in the other form.
bool IsAt(const AdapterIdentity& adapter, const std::string& place) {
  if (adapter.physicalPath.empty()) return false;
  if (adapter.physicalPath == place) return true;
  return std::find(adapter.otherPhysicalPaths.begin(), adapter.otherPhysicalPaths.end(), place) !=
         adapter.otherPhysicalPaths.end();
}

}  // namespace

PortName ParsePortName(const std::string& name) {
  // The prefix must match in letter case: "serial:AB" gives the value "AB", while "SERIAL:AB" ends
  // up as a device name.
  if (StartsWith(name, kSerialPrefix) && name.size() > kSerialPrefix.size())
    return {PortNameForm::SerialNumber, name.substr(kSerialPrefix.size())};
  if (StartsWith(name, kLocationPrefix) && name.size() > kLocationPrefix.size())
    return {PortNameForm::Location, name.substr(kLocationPrefix.size())};
  return {PortNameForm::Device, name};
}

std::string AdapterNameProblem(const std::string& name) {
  // Works on the raw text, since ParsePortName would already have turned a bare prefix into a
  // device name.
  for (const std::string_view prefix : {kSerialPrefix, kLocationPrefix}) {
    if (!StartsWith(name, prefix)) continue;
    const std::size_t length = name.size() - prefix.size();
    if (length == 0)
      return "\"" + name + "\" names no adapter: put the " +
             (prefix == kSerialPrefix ? std::string("serial number") : std::string("location")) +
             " after the colon (see --list-ports)";
    // The message quotes just the prefix, as the value may be of any length.
    if (length > kMaxIdentityField)
      return "\"" + name.substr(0, prefix.size()) + "...\" is longer than any " +
             (prefix == kSerialPrefix ? std::string("serial number") : std::string("location")) + " (" +
             std::to_string(length) + " characters)";
  }
  return {};
}

std::string DescribePortName(const PortName& name) {
  switch (name.form) {
    case PortNameForm::SerialNumber: return "the adapter with the serial number \"" + name.value + "\"";
    case PortNameForm::Location: return "the adapter at \"" + name.value + "\"";
    case PortNameForm::Device: break;
  }
  return "\"" + name.value + "\"";
}

std::vector<ListedPort> IdentifyPorts(const PortMap& map) { return IdentifyPorts(map, &ReadAdapterIdentity); }

std::vector<ListedPort> IdentifyPorts(const PortMap& map, const AdapterReader& read) {
  std::vector<ListedPort> ports;
  ports.reserve(map.size());
  for (const auto& entry : map) ports.push_back({entry.portName, read(entry.portName)});
  return ports;
}

std::vector<ListedPort> MatchingPorts(const PortName& name, const std::vector<ListedPort>& ports) {
  std::vector<ListedPort> matching;
  for (const auto& listed : ports) {
    // An adapter without a serial number is ruled out first, so that an empty value in a PortName
    // built by hand cannot match it.
    const bool match =
        (name.form == PortNameForm::SerialNumber && !listed.adapter.serialNumber.empty() &&
         SameIgnoringCase(listed.adapter.serialNumber, name.value)) ||
        (name.form == PortNameForm::Location && IsAt(listed.adapter, name.value));
    if (match) matching.push_back(listed);
  }
  return matching;
}

PortResolution ResolvePortName(const std::string& name, const std::vector<ListedPort>& ports) {
  PortResolution resolution;
  const PortName parsed = ParsePortName(name);
  if (parsed.form == PortNameForm::Device) {
    resolution.port = name;
    // The comparison is exact, so a by-id link to a listed port finds no identity here; the port
    // name is kept all the same and the adapter stays empty.
    for (const auto& listed : ports)
      if (listed.port == name) resolution.adapter = listed.adapter;
    return resolution;
  }
  const std::vector<ListedPort> matching = MatchingPorts(parsed, ports);
  // No match leaves both port and several empty; two matches, say ttyUSB0 and ttyUSB1, leave port
  // empty and list both, which is how a caller tells the cases apart.
  if (matching.size() == 1) {
    resolution.port = matching.front().port;
    resolution.adapter = matching.front().adapter;
  } else {
    for (const auto& listed : matching) resolution.several.push_back(listed.port);
  }
  return resolution;
}

PortResolution ResolvePortName(const std::string& name) {
  // A device name needs just its own adapter read; an adapter name has to be compared with every
  // port present.
  if (ParsePortName(name).form == PortNameForm::Device) return {name, ReadAdapterIdentity(name), {}};
  return ResolvePortName(name, IdentifyPorts(ReadSystemPortMap()));
}

}  // namespace vek
