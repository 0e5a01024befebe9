#include "cli/option_checks.h"

namespace vek::cli {

CLI::Validator NotBlank(std::string whenBlank) {
  return CLI::Validator(
      [whenBlank](std::string& value) -> std::string {
        return value.find_first_not_of(" \t\r\n") != std::string::npos ? std::string() : whenBlank;
      },
      "");
}

}  // namespace vek::cli
