// Options of vek720-update that cannot go together on one command line: the actions that are
// runs of their own (--list-ports, --info, --history, --station), and a --port that the action
// asked for would not use. Refused, as a usage error, before anything is done.
#pragma once

#include <functional>
#include <string>

namespace vek::cli {

// The first pair of the options given (`given(name)` tells whether the option named, such as
// "--info", was given) that cannot go together, said as one line that names both and what to
// do; empty when there is none.
std::string ConflictingOptions(const std::function<bool(const std::string&)>& given);

}  // namespace vek::cli
