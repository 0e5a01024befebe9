// `vek720-update --station`: the driver around the station core (station/station.h). It
// watches the slots' adapters, asks idle slots' loggers who they are, runs each unit's update
// in a child `vek720-update` of its own (the catalogue's SelectedImage and the run options
// are process-wide), and shows what happens: one line or one JSON object per event.
// The system-dependent half is station_run_linux.cpp (station_run_win32.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "station/station.h"

namespace CLI {
class App;
}

namespace vek::cli {

struct StationChoice;

struct StationRunSettings {
  std::vector<StationSlot> slots;  // as given; may be empty with anyPort
  bool anyPort = false;
  StationOptions core;             // slots, expect, suspect-after, skip-current; the image's class and version
  std::vector<std::string> passOn;  // for every child, before its --port
  const std::string* fileBytes = nullptr;  // --file as this process read and checked it
  bool json = false;
};

// The class and version of the image the station sends: the loaded file's, else the embedded one's.
void SetImageIdentity(StationOptions& options, bool fromFile);

// Runs the station until it ends; returns its exit status.
int RunStation(const StationRunSettings& settings, std::FILE* out);

// --station as `app` parsed it, once the question was answered: the slots checked, the
// children's arguments built from what was parsed (`recordChecked`, when not empty, tells
// them the record's place was checked), the station run. Returns its exit status.
int RunStationCommand(const CLI::App& app, const StationChoice& choice, const std::string& recordChecked,
                      const std::string* fileBytes, bool fromFile, bool json, std::FILE* out);

}  // namespace vek::cli
