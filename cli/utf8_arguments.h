// The program's arguments and environment variables as UTF-8, the encoding the rest of the
// program keeps names in. POSIX systems hand them over as they are; Windows gives main() its
// arguments (and getenv its values) in the ANSI code page, where a file named "Łódź.fw" on a
// Western-European system is already lost, so they are taken from the wide ones instead.
#pragma once

#include <string>
#include <vector>

namespace vek::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The value of the environment variable `name`; empty when it is not set.
std::string Utf8Environment(const char* name);

}  // namespace vek::cli
