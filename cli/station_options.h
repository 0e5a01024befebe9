// What `vek720-update --station` is told: its slots, when it ends, when a slot is suspect,
// and what each unit's child is given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "station/station.h"

namespace CLI {
class App;
}

namespace vek::cli {

struct StationChoice {
  bool station = false;
  std::vector<std::string> slots;  // NAME or NAME=LABEL, as given
  bool anyPort = false;
  int expect = 0;
  int suspectAfter = kDefaultSuspectAfter;
  bool skipCurrent = false;
};

// The station's options, in a group of their own in --help.
void AddStationOptions(CLI::App& app, StationChoice& choice);

// The options of this program that a station itself takes and its children must not get.
std::vector<std::string> StationOnlyOptions();

// The label shown for a slot named `name`: a location's last part (the hub port, "1.2" of
// pci-0000:00:14.0-usb-0:1.2:1.0-port0, "USB(2)" of a Windows location path), a serial
// number, a device's file name.
std::string ShortSlotName(const std::string& name);

// NAME=LABEL, or NAME with its short name. The label is what follows the last '=', so that a
// name with '=' in it can still be given a label.
StationSlot ParseSlotArgument(const std::string& argument);

// Why the slots cannot be used as given (empty when they can): no slot, an empty name or
// label, an adapter name that cannot be, two slots of one name or label.
std::string SlotsProblem(const std::vector<StationSlot>& slots);

// What a unit's child is told besides its port, for its record entry.
struct UnitOfStation {
  std::string device;  // the port its slot stands for now
  std::string slot;    // the slot's name as given
  std::string label;
  int unit = 0;
  std::string stationRun;
};

// The arguments after the program's path for the child that updates `unit`.
std::vector<std::string> UnitChildArguments(const std::vector<std::string>& passOn, const UnitOfStation& unit);

// An id for one station run, told in every unit's record entry: its start in UTC and the
// process, "20270102T164500Z-4242".
std::string StationRunId(std::chrono::system_clock::time_point start, long processId);

}  // namespace vek::cli
