/*
 * Copies all argc arguments, program name included, byte for byte.
 */
#include "cli/utf8_arguments.h"

namespace vek::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace vek::cli
