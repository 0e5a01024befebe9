// The desktop program's answers on the command line: --help and --version. They come before
// any window, so that a terminal without a display (and help2man, building the manual page)
// gets them too.
#pragma once

#include <optional>

namespace vek {

// When the command line holds "--help", "-h" or "--version", prints the answer on standard
// output (on Windows, where the program may have none, on the console it was started from, or
// in a message box when it has none either) and returns the exit status; otherwise returns
// nothing and prints nothing.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv);

}  // namespace vek
