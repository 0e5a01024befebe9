// Runs the simulated logger on a pseudo-terminal or on a serial device: reads what the host
// writes, lets each byte arrive at its line time, writes the answers when the line has carried
// them, takes the device away and back when an unplug fault strikes, and drops the answers
// still on their way out when the logger's power is cut (the pty stays: the USB adapter has its
// own power). One thread, one poll loop.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "line_pacer.h"
#include "logger_sim.h"
#include "host_line.h"
#include "sim_settings.h"
#include "trace_file.h"

namespace vek::sim {

class SimServer {
 public:
  SimServer(const SimSettings& settings, TraceFile& trace);

  // Serves until SIGINT or SIGTERM arrives on `signalFd` (a signalfd for both, and for
  // SIGUSR1, which writes the flash dump and serves on). Returns 0
  // after a clean stop, 1 when the pty could not be offered, the device not opened at the
  // start, or the flash dump not written. A device that goes away later is opened again.
  int run(int signalFd);

 private:
  bool stopAsked(int signalFd);
  bool plug(std::string& why);
  void unplug(SimTime now);
  void deviceGone(SimTime now);
  void readHost(SimTime now);
  void deliverArrived(SimTime now);
  void dropUnsent(SimTime cutAt, std::size_t queuedBefore);
  void writeDue(SimTime now);
  std::optional<SimTime> nextWake() const;
  SimTime arrivalDue() const;
  bool writeFlashDump() const;

  const SimSettings& settings_;
  TraceFile& trace_;
  LoggerSim sim_;
  LinePacer pacer_;
  std::unique_ptr<HostLine> line_;
  std::string linkTarget_;  // the pty the --link symlink points at
  std::deque<std::pair<SimTime, uint8_t>> arriving_;               // read, still on the line
  std::deque<std::pair<SimTime, std::vector<uint8_t>>> leaving_;  // answers, still on the line
  std::optional<SimTime> replugAt_;
};

}  // namespace vek::sim
