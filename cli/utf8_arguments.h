// The program's arguments as UTF-8, the encoding the rest of the program keeps names in.
// POSIX systems hand them over as they are; Windows gives main() its arguments in the ANSI
// code page, where a file named "Łódź.fw" on a Western-European system is already lost, so
// they are taken from the wide command line instead.
#pragma once

#include <string>
#include <vector>

namespace vek::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace vek::cli
