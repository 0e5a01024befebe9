#include "cli/action_conflicts.h"

#include <array>
#include <cstddef>

namespace vek::cli {

namespace {

struct Action {
  const char* option;
  const char* does;  // what it does, to say why it cannot share a run with another
};

// In the order of --help.
constexpr std::array<Action, 4> kActions{{
    {"--list-ports", "lists the serial ports"},
    {"--info", "shows the firmware overview"},
    {"--history", "prints the update record"},
    {"--station", "runs a production station"},
}};

struct WithPort {
  const char* action;
  const char* message;
};

// --history takes a --port (the entries of that port); the others cannot.
constexpr std::array<WithPort, 3> kActionsWithoutPort{{
    {"--list-ports", "--list-ports and --port cannot go together: --list-ports lists every port there is; "
                     "leave --port out"},
    {"--info", "--info and --port cannot go together: --info shows the images this program holds and asks no "
               "logger; leave --port out"},
    {"--station", "--station takes its ports as --slot NAME or --any-port, not --port"},
}};

}  // namespace

std::string ConflictingOptions(const std::function<bool(const std::string&)>& given) {
  for (std::size_t a = 0; a < kActions.size(); ++a) {
    if (!given(kActions[a].option)) continue;
    for (std::size_t b = a + 1; b < kActions.size(); ++b) {
      if (!given(kActions[b].option)) continue;
      return std::string(kActions[a].option) + " and " + kActions[b].option + " cannot go together: " +
             kActions[a].option + " " + kActions[a].does + ", " + kActions[b].option + " " + kActions[b].does +
             "; give one of them";
    }
  }
  if (given("--port"))
    for (const WithPort& w : kActionsWithoutPort)
      if (given(w.action)) return w.message;
  return {};
}

}  // namespace vek::cli
