// Arguments that a user of the command-line updater may give the desktop program out of habit
// ("--port /dev/ttyUSB0", "-port", "--yes"): the window takes key:value parameters only and
// would start with such an argument silently ignored.
#pragma once

#include <string>
#include <vector>

namespace vek {

// One line for each argument of `arguments` (the program's own name first, as the process has
// them once Qt has taken its own options) that begins with a dash, naming it as typed, its
// control characters made visible (and cut after 100 bytes), and pointing to port:NAME.
// Nothing for the parameters, which are read as ever, nor for a lone "-".
std::vector<std::string> OptionLikeArgumentLines(const std::vector<std::string>& arguments);

}  // namespace vek
