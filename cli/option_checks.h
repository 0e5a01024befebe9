// Checks of option values that several of vek720-update's options share.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vek::cli {

// Refuses a value that is empty or only blanks, with `whenBlank` as the reason: an unset shell
// variable (`--port "$PORT"`, `--record=$FILE`) must not pass for "none given", which would
// mean the default port, image or record where the user meant one of their own.
CLI::Validator NotBlank(std::string whenBlank);

// A whole number `least` or more that fits an int, written in digits alone; `meaning` (such as
// "(0: no limit)") follows the number in the reason of a refusal. CLI11's own range checks
// would offer the range of a double, 300 digits long.
CLI::Validator WholeNumber(int least, std::string meaning = {});

}  // namespace vek::cli
