/*
 * Turns the cause of a failed open into one line of advice. GatherPortFacts runs first and asks
 * the system just for what that cause needs; PortOpenHint then words the line from those facts
 * without asking again. Empty facts are a normal case, for which the helpers fall back to general
 * advice.
 */
#include "cli/port_open_hint.h"

#include "link/serial_port.h"
#include "ui/port_list.h"
#ifndef _WIN32
#include "cli/port_holders.h"
#endif

namespace vek::cli {

namespace {

// Enough to recognise the program to close; the rest is only counted.
constexpr std::size_t kHoldersNamed = 4;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string NoSuchDevice(const std::string& port, const PortFacts& facts) {
  std::string hint = "there is no device " + Quoted(port);
  if (facts.ports.empty())
    return hint + ", and no serial port of a logger was found: plug the logger's adapter in, then see --list-ports";
  return hint + ": check the name; the ports found are " + Joined(facts.ports) + " (see --list-ports)";
}

std::string PermissionDenied(const std::string& port, const PortFacts& facts) {
  const std::string hint = "no permission to open " + Quoted(port);
  // DeviceGroup names no group when joining it would not give access, so the usermod command is
  // offered only with a group that helps.
  if (facts.group.empty()) return hint + ": ask the administrator for access to it";
  return hint + ": it is open to the group " + Quoted(facts.group) + "; to join it, run: sudo usermod -aG " +
         facts.group + " $USER, then log out and in again";
}

std::string Busy(const std::string& port, const PortFacts& facts) {
  const std::string hint = Quoted(port) + " is busy: another program holds it";
  // The list is also empty when the holder's descriptors may not be read, such as another user's
  // process, so the port is still called busy, without a name.
  if (facts.holders.empty()) return hint + "; close that program, then start again";
  std::vector<std::string> named;
  for (std::size_t i = 0; i < facts.holders.size() && i < kHoldersNamed; ++i) {
    const PortHolder& h = facts.holders[i];
    named.push_back((h.command.empty() ? std::string("a process") : h.command) + " (pid " + std::to_string(h.pid) +
                    ")");
  }
  std::string who = Joined(named);
  // With 6 holders, 4 are named and "and 2 more" follows. The test also keeps the unsigned
  // subtraction from wrapping when there are fewer than 4.
  if (facts.holders.size() > kHoldersNamed)
    who += " and " + std::to_string(facts.holders.size() - kHoldersNamed) + " more";
  return hint + ", " + who + "; close it, then start again";
}

}  // namespace

PortFacts GatherPortFacts(PortOpenCause cause, [[maybe_unused]] const std::string& port) {
  PortFacts facts;
  switch (cause) {
    case PortOpenCause::NoSuchDevice: facts.ports = GetComPorts(ReadSystemPortMap()); break;
#ifndef _WIN32
    case PortOpenCause::PermissionDenied: facts.group = DeviceGroup(PortDevicePath(port)); break;
    case PortOpenCause::Busy: facts.holders = ProcessesHolding(PortDevicePath(port)); break;
#endif
    // On Windows permission denied and busy end here too, so their hints are worded without a
    // group or holders.
    default: break;
  }
  return facts;
}

std::string PortOpenHint(const PortOpenFailure& failure, const std::string& port, const PortFacts& facts) {
  switch (failure.cause) {
    case PortOpenCause::NoSuchDevice: return NoSuchDevice(port, facts);
    case PortOpenCause::PermissionDenied: return PermissionDenied(port, facts);
    case PortOpenCause::Busy: return Busy(port, facts);
    case PortOpenCause::NotSerialPort:
      return Quoted(port) + " is not a serial port: check the name (see --list-ports)";
    case PortOpenCause::Other:
      return failure.text.empty() ? Quoted(port) + " cannot be opened" : failure.text;
    // Unknown leaves the switch and gets the same words as Other without a text.
    case PortOpenCause::Unknown: break;
  }
  return Quoted(port) + " cannot be opened";
}

// Scripts compare these words, so changing one breaks them. They are string literals, so the
// caller may keep the pointer and must not free it.
const char* PortOpenCauseName(PortOpenCause cause) {
  switch (cause) {
    case PortOpenCause::NoSuchDevice: return "no-such-device";
    case PortOpenCause::PermissionDenied: return "permission-denied";
    case PortOpenCause::Busy: return "busy";
    case PortOpenCause::NotSerialPort: return "not-a-serial-port";
    case PortOpenCause::Other: return "other";
    case PortOpenCause::Unknown: break;
  }
  return "unknown";
}

}  // namespace vek::cli
