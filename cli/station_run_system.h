// What the station's driver (station_run.cpp) asks of its system: the stop requests and the
// retry key, whether a slot named by its device is there, and the units' children: started,
// read, cancelled, their ends. station_run_linux.cpp and station_run_win32.cpp give it.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/firmware_bytes_handoff.h"
#include "cli/several_ports_children.h"
#include "cli/station_run.h"
#include "ports/adapter_names.h"

namespace vek::cli {

class StationSystem {
 public:
  // What one wait brought, in the order it came. A child's end comes after all its output.
  struct Happened {
    std::vector<std::pair<int, std::string>> output;  // a slot, bytes of its child's output
    std::vector<std::pair<int, PortRun>> ended;       // a slot, its child's end
    int retries = 0;                                  // retry keys pressed
  };

  virtual ~StationSystem() = default;
  // Whether the retry key is read (the input is a terminal or console).
  virtual bool KeysActive() const = 0;
  // How many stops (Ctrl-C, Ctrl-Break, SIGTERM) were asked for so far.
  virtual int Stops() const = 0;
  virtual long ProcessId() const = 0;
  // The port of a slot named by its device (`name`, as given) when it is there now: the name
  // its children and polls open. `ports` is the port map as just read.
  virtual std::optional<std::string> FindDevice(const std::string& name,
                                                const std::vector<ListedPort>& ports) const = 0;
  // Starts this program for `slot` with `arguments`; `bytes`, when not null, is inherited.
  // With `withErrors` the child's standard error comes with its output.
  virtual bool StartChild(int slot, const std::vector<std::string>& arguments, const InheritedBytes* bytes,
                          bool withErrors, std::string& why) = 0;
  // Asks every running child to cancel its update (its logger left in its bootloader).
  virtual void CancelChildren() = 0;
  // Waits at most `timeout` for output, ends or keys.
  virtual Happened Wait(std::chrono::milliseconds timeout) = 0;
};

// The station's run on `system`; returns its exit status.
int RunStationOn(const StationRunSettings& settings, std::FILE* out, StationSystem& system);

}  // namespace vek::cli
