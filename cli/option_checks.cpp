/*
 * Each function builds a CLI11 validator around a lambda that returns an empty string to accept
 * the value and the reason to refuse it. The texts are captured by copy, because the check runs
 * after the builder has returned.
 */
#include "cli/option_checks.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "cli/visible_text.h"

namespace vek::cli {

CLI::Validator NotBlank(std::string whenBlank) {
  return CLI::Validator(
      [whenBlank](std::string& value) -> std::string {
        return value.find_first_not_of(" \t\r\n") != std::string::npos ? std::string() : whenBlank;
      },
      "");
}

CLI::Validator WholeNumber(int least, std::string meaning) {
  const std::string after = meaning.empty() ? std::string() : " " + meaning;
  return CLI::Validator(
      [least, after](std::string& text) -> std::string {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // from_chars refuses blanks and a plus sign by itself but takes a minus, so "-0" needs the
        // test of the first character; "12x" fails because reading stops before the end.
        const bool digits = !text.empty() && text.front() != '-' && stop == end;
        if (digits && error == std::errc() && value >= least) return {};
        // On overflow from_chars still reads past all the digits, so 99999999999 counts as digits
        // and is answered with the upper limit.
        if (digits && error == std::errc::result_out_of_range)
          return "at most " + std::to_string(std::numeric_limits<int>::max()) + after + ", not " + text;
        return "a whole number " + std::to_string(least) + " or more" + after + ", not \"" + VisibleText(text) + "\"";
      },
      "");
}

}  // namespace vek::cli
