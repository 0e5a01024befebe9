#include "cli/station_run.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/several_ports.h"
#include "cli/station_identity.h"
#include "cli/station_options.h"
#include "cli/visible_text.h"
#include "firmware/catalogue.h"

namespace vek::cli {

void SetImageIdentity(StationOptions& options, bool fromFile) {
  const TBl3FileHeader header = FWGetHeader(fromFile ? kSourceLoadedFile : kSourceEmbeddedImage);
  options.imageClass = std::to_string(header.vek_class);
  options.imageVersion = VersionText(header.vek_verH, header.vek_verL);
}

int RunStationCommand(const CLI::App& app, const StationChoice& choice, const std::string& recordChecked,
                      const std::string* fileBytes, bool fromFile, bool json, std::FILE* out) {
  StationRunSettings settings;
  for (const std::string& argument : choice.slots) settings.slots.push_back(ParseSlotArgument(argument));
  if (settings.slots.empty() && !choice.anyPort) {
    std::fprintf(stderr, "vek720-update: --station needs its slots: --slot NAME (repeatable) or --any-port\n");
    return kExitUsage;
  }
  if (const std::string problem = SlotsProblem(settings.slots); !problem.empty()) {
    std::fprintf(stderr, "vek720-update: %s\n", VisibleText(problem).c_str());
    return kExitUsage;
  }
  settings.anyPort = choice.anyPort;
  settings.json = json;
  settings.core.slots = settings.slots;
  settings.core.expect = choice.expect;
  settings.core.suspectAfter = choice.suspectAfter;
  settings.core.skipCurrent = choice.skipCurrent;
  SetImageIdentity(settings.core, fromFile);
  settings.passOn = PassOnArguments(app, StationOnlyOptions());
  if (!recordChecked.empty()) settings.passOn.push_back(recordChecked);
  settings.fileBytes = fileBytes;
  return RunStation(settings, out);
}

}  // namespace vek::cli
