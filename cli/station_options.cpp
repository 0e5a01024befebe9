/*
 * Turns the station's command line into slots and, for each unit, into the arguments of the child
 * that updates it. AddStationOptions fills a StationChoice; ParseSlotArgument splits each slot
 * text into name and label, taking the label from ShortSlotName when none is given, and
 * SlotsProblem then judges the whole list. StationOnlyOptions and UnitChildArguments belong
 * together: the first names what is held back from a child, the second adds the child's own
 * values.
 */
#include "cli/station_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ctime>
#include <set>

#include "app/update_record.h"
#include "cli/option_checks.h"
#include "cli/visible_text.h"
#include "ports/adapter_names.h"

namespace vek::cli {

namespace {

// False when nothing follows `from`, so a bare "-port" without a number is not taken for a port
// suffix.
bool EndsWithDigits(const std::string& text, size_t from) {
  return from < text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
}

// pci-0000:00:14.0-usb-0:1.2:1.0-port0 -> 1.2: the hub port, without the adapter's own
// interface and port numbers, which are the same for every slot.
std::string LocationLastPart(std::string place) {
  // A Windows location path keeps only what follows its last '#', such as "USB(2)"; the search for
  // "usb" below is case-sensitive, so that text comes back unchanged.
  if (const size_t cut = place.find_last_of("/#"); cut != std::string::npos) place = place.substr(cut + 1);
  if (const size_t port = place.rfind("-port"); port != std::string::npos && EndsWithDigits(place, port + 5))
    place.resize(port);
  if (const size_t usb = place.rfind("usb"); usb != std::string::npos) {
    // usb-0:1.2:1.0 (bus 0, hub port 1.2, interface 1.0)
    std::string rest = place.substr(usb);
    // For "usb-0:1.2:1.0" the first colon ends the bus, leaving "1.2:1.0", and the next one ends
    // the hub port, leaving "1.2". Without a colon, or with nothing between the two, the whole
    // place is used.
    const size_t bus = rest.find(':');
    if (bus != std::string::npos) {
      rest = rest.substr(bus + 1);
      if (const size_t iface = rest.find(':'); iface != std::string::npos) rest.resize(iface);
      if (!rest.empty()) return rest;
    }
  }
  // A place that ends in a separator has nothing left here; "?" keeps the label from being empty,
  // which SlotsProblem would refuse.
  return place.empty() ? "?" : place;
}

}  // namespace

// The options write into `choice` when `app` parses, so it must outlive the parsing. Its values at
// this call are the defaults that --help shows.
void AddStationOptions(CLI::App& app, StationChoice& choice) {
  const std::string group = "Station (production lines)";
  app.add_flag("--station", choice.station,
               "Run as a production station: update every logger connected to one of its slots as it arrives, "
               "until stopped or --expect units passed")
      ->group(group);
  app.add_option("--slot", choice.slots,
                 "A slot of the station: any name --port takes (location:PLACE for a hub's port, serial:NUMBER "
                 "for a fixture's adapter, a device path), optionally NAME=LABEL for the label shown; repeatable")
      ->type_name("NAME[=LABEL]")
      ->group(group);
  app.add_flag("--any-port", choice.anyPort,
               "Take every USB serial adapter or CDC ACM port as a slot, those there at the start and those that "
               "appear")
      ->group(group);
  app.add_option("--expect", choice.expect, "End the station once N units passed (status 0); 0: run until stopped")
      ->type_name("N")
      ->check(WholeNumber(0, "(0: run until stopped)"))
      ->capture_default_str()
      ->group(group);
  app.add_option("--suspect-after", choice.suspectAfter,
                 "Mark a slot suspect (its cable or hub port) when its last K units all failed")
      ->type_name("K")
      ->check(WholeNumber(1))
      ->capture_default_str()
      ->group(group);
  app.add_flag("--skip-current", choice.skipCurrent,
               "Count a logger that already runs the image's class and version as passed, without erasing it")
      ->group(group);
}

// Besides the station's own options this lists those that UnitChildArguments and the driver set
// for each child, such as --port and --file-bytes; passed on as well, they would reach the child
// twice. An option added to AddStationOptions belongs here too.
std::vector<std::string> StationOnlyOptions() {
  return {"--station",      "--slot",         "--any-port",          "--expect",       "--suspect-after",
          "--skip-current", "--json",         "--yes",               "--port",         "--report-label",
          "--file-bytes",   "--record-checked", "--record-slot",     "--record-slot-label", "--record-unit",
          "--record-station-run"};
}

std::string ShortSlotName(const std::string& name) {
  const PortName parsed = ParsePortName(name);
  switch (parsed.form) {
    case PortNameForm::Location:
      return LocationLastPart(parsed.value);
    case PortNameForm::SerialNumber:
      return parsed.value;
    case PortNameForm::Device:
      break;
  }
  // Both separators count: "/dev/ttyUSB0" gives "ttyUSB0" and "COM3" stays whole. A name that ends
  // in a separator is kept entire.
  const size_t cut = name.find_last_of("/\\");
  const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
  return file.empty() ? name : file;
}

StationSlot ParseSlotArgument(const std::string& argument) {
  // "location:a=b=Left" gives the name "location:a=b" and the label "Left". A name with '=' in it
  // therefore needs a label, or its own tail becomes one. "COM3=" gives an empty label, which
  // SlotsProblem reports.
  const size_t equals = argument.rfind('=');
  if (equals == std::string::npos) return {argument, ShortSlotName(argument)};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Returns the first problem in the order of the slots. An empty list gives none; RunStationCommand
// turns that away beforehand unless --any-port was given.
std::string SlotsProblem(const std::vector<StationSlot>& slots) {
  std::set<std::string> names, labels;
  for (const StationSlot& slot : slots) {
    if (slot.name.empty()) return "--slot needs a port's name before its label";
    if (slot.label.empty()) return "--slot " + VisibleText(slot.name) + "= gives an empty label";
    if (const std::string problem = AdapterNameProblem(slot.name); !problem.empty()) return problem;
    // Bounded as the unit's record entry keeps them, so that no child refuses its unit.
    if (slot.name.size() > kMaxSlotName)
      return "--slot names of more than " + std::to_string(kMaxSlotName) + " bytes cannot be kept in the record";
    if (slot.label.size() > kMaxSlotLabel)
      return "--slot labels of more than " + std::to_string(kMaxSlotLabel) + " bytes cannot be kept in the record";
    // What was typed, made visible: a control character in it must not act on the terminal.
    if (!names.insert(slot.name).second) return "--slot " + VisibleText(slot.name) + " is named twice";
    // Labels can clash without being typed: port 1.2 on each of two hubs is shortened to "1.2"
    // both times, hence the advice to give labels.
    if (!labels.insert(slot.label).second)
      return "two slots are labelled " + VisibleText(slot.label) + "; give them labels of their own (--slot NAME=LABEL)";
  }
  return {};
}

std::vector<std::string> UnitChildArguments(const std::vector<std::string>& passOn, const UnitOfStation& unit) {
  // Each value is joined to its option by '=', so that a label starting with a dash is not read as
  // another option.
  std::vector<std::string> args = passOn;
  args.insert(args.end(), {"--port=" + unit.device, "--yes", "--json", "--record-slot=" + unit.slot,
                           "--record-slot-label=" + unit.label, "--record-unit=" + std::to_string(unit.unit),
                           "--record-station-run=" + unit.stationRun});
  return args;
}

// The time counts whole seconds; the process number tells apart two stations started within the
// same one.
std::string StationRunId(std::chrono::system_clock::time_point start, long processId) {
  const std::time_t t = std::chrono::system_clock::to_time_t(start);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(text) + "-" + std::to_string(processId);
}

}  // namespace vek::cli
