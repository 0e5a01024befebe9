// Everything the command line decides about one run of the simulator.
#pragma once

#include <cstdint>
#include <string>

#include "fault_plan.h"
#include "logger_config.h"

namespace vek::sim {

struct SimSettings {
  std::string link;           // symlink offered to the host; empty: only the /dev/pts name
  std::string device;         // serial device to serve on instead of a pty; empty: a pty
  std::string traceFile;      // empty: no trace
  std::string flashDumpFile;  // empty: no dump at stop
  uint32_t baud = 0;          // 0: no line timing
  LoggerConfig logger;
  FaultSettings faults;
};

}  // namespace vek::sim
