// The station's driver is not built for Windows yet (COM slots, presence by the identity
// poll): it says so plainly rather than running half of it.
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/station_run.h"

namespace vek::cli {

int RunStation(const StationRunSettings&, std::FILE*) {
  std::fputs("vek720-update: --station is not available on Windows yet; run it on Linux\n", stderr);
  return kExitUsage;
}

}  // namespace vek::cli
