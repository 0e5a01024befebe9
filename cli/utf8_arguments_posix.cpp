/*
 * Copies the bytes unchanged; a variable set to nothing and an unset one both come back empty.
 */
#include "cli/utf8_arguments.h"

#include <cstdlib>

namespace vek::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string Utf8Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace vek::cli
