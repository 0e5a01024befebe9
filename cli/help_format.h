// --help as a person would write it, for vek720-update and vek720-sim: "-h, --help", a value
// named by what it is ("--max-repeats N"), its default in words at the end of its help
// ("(default 10)"), and every line within the 80 columns of the narrowest terminal, so that help2man makes a manual page of
// it as it stands. The options and their help stay where they are defined; only the layout is
// here.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace vek::cli {

// The columns a line of help takes at most: one less than the 80 a terminal has at the least,
// as a Windows console moves to the next line after the 80th column, and the line end then
// leaves a blank line. And the column at which the options' help begins.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpColumn = 28;

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kHelpColumn); }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  std::string make_option(const CLI::Option* option, bool positional) const override;
  std::string make_option_name(const CLI::Option* option, bool positional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
};

// `text` broken at its blanks into lines of at most `width` columns, the first led by `first`
// (on a line of its own when it leaves fewer than two blanks before column `indent`, so that
// help2man still tells the option from its help), the others by `indent` blanks; a line feed in `text` always breaks. A word wider than a line stands alone
// on one. Every line ends with a line feed.
std::string WrapHelp(std::string_view first, std::string_view text, std::size_t indent, std::size_t width);

}  // namespace vek::cli
