/*
 * Turns a failed attempt to open a port, or a logger that gives no answer, into advice the user
 * can act on. The work has two steps: the Gather functions ask the system, and the hint functions
 * build their text from the facts they are handed. GatherPortFacts fills just the fields that
 * PortOpenHint reads for the same cause, so both must be given the same one. On Windows the
 * questions about processes, groups and device age are compiled out, and those facts keep their
 * defaults.
 */
#include "ports/port_open_hint.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "link/serial_port.h"
#include "ports/adapter_names.h"
#include "ports/port_list.h"
#ifndef _WIN32
#include "ports/port_holders.h"
#endif

namespace vek {

namespace {

// Enough to recognise the program to close; the rest is only counted.
constexpr std::size_t kHoldersNamed = 4;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// brltty claims CH340 and CP210x adapters, whose ids some braille displays share, on desktops
// that install it by default; closing it does not help, as udev starts it again on the next plug.
constexpr const char* kBrlttyFix =
    "without a braille display, remove it (sudo apt remove brltty) or stop it for good (sudo systemctl mask "
    "--now brltty-udev.service brltty.service), then plug the adapter in again";

std::string BrlttyAdvice() {
  return std::string("brltty, the braille display service, takes USB serial adapters such as CH340 and CP210x: ") +
         kBrlttyFix;
}

bool Runs(const std::vector<PortHolder>& processes, const std::string& command) {
  for (const PortHolder& p : processes)
    if (p.command == command) return true;
  return false;
}

// The command is empty when the process's comm file could not be read, for instance because the
// process ended after its descriptors were looked at; the pid is still told.
std::string Named(const PortHolder& h) {
  return (h.command.empty() ? std::string("a process") : h.command) + " (pid " + std::to_string(h.pid) + ")";
}

std::string NoSuchDeviceCause(const std::string& port, const PortFacts& facts) {
  const PortName name = ParsePortName(port);
  if (name.form != PortNameForm::Device) {
    const std::string what = DescribePortName(name);
    // For an adapter name an empty list does not mean that there are no ports: FoundPorts drops
    // those without the detail asked for, hence the careful wording.
    if (facts.ports.empty())
      return what + " is not plugged in, nor any other adapter that tells its " +
             (name.form == PortNameForm::SerialNumber ? "serial number" : "location") +
             ": plug it in, then see --list-ports";
    return what + " is not plugged in: check the name; the ports found are " + Joined(facts.ports) +
           " (see --list-ports)";
  }
  std::string hint = "there is no device " + Quoted(port);
  if (facts.ports.empty())
    return hint + ", and no serial port of a logger was found: plug the logger's adapter in, then see --list-ports";
  return hint + ": check the name; the ports found are " + Joined(facts.ports) + " (see --list-ports)";
}

// brltty takes the adapter through usbfs, so its tty is not there at all.
std::string NoSuchDevice(const std::string& port, const PortFacts& facts) {
  const std::string hint = NoSuchDeviceCause(port, facts);
  if (!Runs(facts.services, "brltty")) return hint;
  return hint + "; brltty runs, and the braille display service takes USB serial adapters such as CH340 and "
                "CP210x, whose port then disappears: " + kBrlttyFix;
}

std::string PermissionDenied(const std::string& port, const PortFacts& facts) {
  const std::string hint = "no permission to open " + Quoted(port);
  // Also empty when joining the group would not help: DeviceGroup names none for a node of group 0
  // or one whose group lacks read or write permission.
  if (facts.group.empty()) return hint + ": ask the administrator for access to it";
  return hint + ": it is open to the group " + Quoted(facts.group) + "; to join it, run: sudo usermod -aG " +
         facts.group + " $USER, then log out and in again";
}

// No holder named: as an ordinary user the descriptors of a root service cannot be read, but
// the names of the services known to take ports can.
std::string BusyHolderUnseen(const std::string& hint, const PortFacts& facts) {
  // Nothing is known about the holder here: no process was seen with the port open, and none was
  // noted as keeping its descriptors from this user.
  if (!facts.holdersHidden) return hint + "; close that program, then start again";
  const std::string hidden = hint + ", one run by another user (whose descriptors this user may not read)";
  if (facts.services.empty()) return hidden + "; close it as that user or the administrator, then start again";
  std::vector<std::string> named;
  for (const PortHolder& s : facts.services) named.push_back(Named(s));
  const std::string which =
      hidden + "; of the services that take serial ports, " + Joined(named) + (named.size() == 1 ? " runs" : " run");
  if (Runs(facts.services, "brltty")) return which + "; " + BrlttyAdvice();
  std::vector<std::string> stops;
  for (const PortHolder& s : facts.services) {
    // gpsd is started again by its socket unless that is stopped too.
    const std::string stop = "sudo systemctl stop " + (s.command == "gpsd" ? std::string("gpsd.socket gpsd") : s.command);
    // Two processes of one service give the same command, which is listed once: gpsd under pids 10
    // and 20 yields a single stop command.
    if (std::find(stops.begin(), stops.end(), stop) == stops.end()) stops.push_back(stop);
  }
  std::string commands;
  for (const auto& stop : stops) commands += (commands.empty() ? "" : "; ") + stop;
  return which + "; stop the one that holds it (" + commands + "), then start again";
}

std::string Busy(const std::string& port, const PortFacts& facts) {
  const std::string hint = Quoted(port) + " is busy: another program holds it";
  if (facts.holders.empty()) return BusyHolderUnseen(hint, facts);
  std::vector<std::string> named;
  for (std::size_t i = 0; i < facts.holders.size() && i < kHoldersNamed; ++i) named.push_back(Named(facts.holders[i]));
  std::string who = Joined(named);
  // Six holders give the four with the lowest pids, as ScanHolders sorts them, followed by "and 2
  // more".
  if (facts.holders.size() > kHoldersNamed)
    who += " and " + std::to_string(facts.holders.size() - kHoldersNamed) + " more";
  // Looks through all holders, not only the named ones, so that brltty in fifth place still brings
  // its advice.
  if (Runs(facts.holders, "brltty")) return hint + ", " + who + "; " + BrlttyAdvice();
  return hint + ", " + who + "; close it, then start again";
}

// The ports --list-ports offers; for an adapter name each with what tells it apart, so that a
// mistyped serial number can be compared with the ones present.
std::vector<std::string> FoundPorts(PortNameForm form) {
  const PortMap map = ReadSystemPortMap();
  if (form == PortNameForm::Device) return GetComPorts(map);
  std::vector<std::string> found;
  for (const ListedPort& listed : IdentifyPorts(map)) {
    const std::string& detail =
        form == PortNameForm::SerialNumber ? listed.adapter.serialNumber : listed.adapter.physicalPath;
    if (detail.empty()) continue;  // built-in UARTs, adapters without a serial number
    found.push_back(listed.port + " (" + (form == PortNameForm::SerialNumber ? "serial:" : "location:") + detail +
                    ")");
  }
  return found;
}

}  // namespace

// On a node younger than kUdevSettleTime the refusal may only mean that udev has not set its
// permissions yet, so a retry is granted after the rest of that time: an age of zero waits all of
// it, an age equal to it gets no retry. Nothing is remembered here; the caller must pass
// triedAgainAlready as true after a retry, or a node still young is granted another.
std::optional<std::chrono::milliseconds> PermissionRetryWait(const PortOpenFailure& failure,
                                                             std::optional<std::chrono::milliseconds> deviceAge,
                                                             bool triedAgainAlready) {
  if (failure.cause != PortOpenCause::PermissionDenied || triedAgainAlready || !deviceAge) return std::nullopt;
  // A node dated in the future (a clock set back) tells nothing about its age.
  if (*deviceAge < std::chrono::milliseconds::zero() || *deviceAge >= kUdevSettleTime) return std::nullopt;
  return kUdevSettleTime - *deviceAge;
}

// Asked only for a refused permission, the one cause PermissionRetryWait acts on; otherwise the
// age stays unset, which it takes as no retry.
std::optional<std::chrono::milliseconds> GatherDeviceAge([[maybe_unused]] PortOpenCause cause,
                                                         [[maybe_unused]] const std::string& port) {
#ifndef _WIN32
  if (cause == PortOpenCause::PermissionDenied) return DeviceAge(PortDevicePath(port));
#endif
  return std::nullopt;
}

NoAnswerFacts GatherNoAnswerFacts(const std::string& device, const AdapterIdentity& adapter) {
  NoAnswerFacts facts;
  facts.device = device;
  facts.adapter = adapter;
#ifndef _WIN32
  // ProcessRuns also gives false when its time runs out, so a false here does not prove that
  // ModemManager is absent.
  facts.modemManagerRuns = ProcessRuns("ModemManager");
#endif
  return facts;
}

std::string NoAnswerHint(const NoAnswerFacts& facts) {
  if (!facts.modemManagerRuns) return {};
  // Both ids are needed; with either missing the rule falls back to the kernel's name, so
  // /dev/ttyUSB0 gives KERNEL=="ttyUSB0". ATTRS searches the parent devices too, since the ids
  // belong to the USB device and not to its tty.
  const bool identified = !facts.adapter.vendorId.empty() && !facts.adapter.productId.empty();
  // The ids pick every adapter of that make, which is what a bench with several wants; a name
  // of the kernel's would change with the next plug.
  const std::string match =
      identified ? "ATTRS{idVendor}==\"" + facts.adapter.vendorId + "\", ATTRS{idProduct}==\"" +
                       facts.adapter.productId + "\""
                 : "KERNEL==\"" + std::filesystem::path(facts.device).filename().string() + "\"";
  return "ModemManager is running: it probes every new USB serial port with AT commands for some seconds after "
         "it appears, and a logger does not answer while it does. Keep it off the adapter: put the line '" +
         match + ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' into /etc/udev/rules.d/90-vek720-no-modemmanager.rules, run "
         "sudo udevadm control --reload, then plug the adapter in again";
}

PortFacts GatherPortFacts(PortOpenCause cause, [[maybe_unused]] const std::string& port,
                          [[maybe_unused]] const std::string& procRoot) {
  PortFacts facts;
  switch (cause) {
    case PortOpenCause::NoSuchDevice:
      facts.ports = FoundPorts(ParsePortName(port).form);
#ifndef _WIN32
      facts.services = RunningPortServices(procRoot);
#endif
      break;
#ifndef _WIN32
    case PortOpenCause::PermissionDenied: facts.group = DeviceGroup(PortDevicePath(port)); break;
    case PortOpenCause::Busy: {
      HolderScan scan = ScanHolders(PortDevicePath(port), procRoot);
      facts.holders = std::move(scan.holders);
      // Hidden descriptors count only while no holder is known; once one is found, the text names
      // it and needs no guess from the running services. The test reads facts.holders because
      // scan.holders has just been moved from.
      facts.holdersHidden = facts.holders.empty() && scan.hidden;
      if (facts.holdersHidden) facts.services = RunningPortServices(procRoot);
      break;
    }
#endif
    // On Windows a refused or busy port ends up here as well, so its hint is worded from empty
    // facts.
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
    // With no default label, compiler warnings can point out a cause added to the enum but not
    // handled here; the return after the switch also covers values outside the enum.
    case PortOpenCause::Unknown: break;
  }
  return Quoted(port) + " cannot be opened";
}

// The names are string literals, so the pointer stays valid for the whole run and must not be
// freed.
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

}  // namespace vek
