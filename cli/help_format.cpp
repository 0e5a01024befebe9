#include "cli/help_format.h"

#include <sstream>
#include <vector>

namespace vek::cli {

namespace {

// Columns of our own help text: one per character (it holds no wide letters and no controls).
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t to = text.find(at, from);
    parts.push_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
    if (to == std::string_view::npos) return parts;
    from = to + 1;
  }
}

}  // namespace

std::string WrapHelp(std::string_view first, std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::string line(first);
  if (!text.empty() && Columns(first) + 2 > indent && !first.empty()) {
    out += line + "\n";
    line.clear();
  }
  const std::string margin(indent, ' ');
  if (Columns(line) < indent && !text.empty()) line.append(indent - Columns(line), ' ');
  bool lineHasWords = false;
  for (const std::string_view paragraph : Split(text, '\n')) {
    for (const std::string_view word : Split(paragraph, ' ')) {
      if (word.empty()) continue;
      if (lineHasWords && Columns(line) + 1 + Columns(word) > width) {
        out += line + "\n";
        line = margin;
        lineHasWords = false;
      }
      if (lineHasWords) line += ' ';
      line += word;
      lineHasWords = true;
    }
    if (lineHasWords) {
      out += line + "\n";
      line = margin;
      lineHasWords = false;
    }
  }
  if (text.empty()) out += line + "\n";
  return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const {
  std::ostringstream out;
  out << make_usage(app, name) << WrapHelp("", app->get_description(), 0, kHelpWidth);
  for (const std::string& group : app->get_groups()) {
    if (group.empty()) continue;  // hidden: what one of the programs tells another
    const std::vector<const CLI::Option*> options = app->get_options(
        [&group](const CLI::Option* option) { return option->get_group() == group && option->nonpositional(); });
    if (options.empty()) continue;
    out << "\n" << group << ":\n";
    for (const CLI::Option* option : options) out << make_option(option, false);
  }
  if (const std::string footer = app->get_footer(); !footer.empty())
    out << "\n" << footer << (footer.back() == '\n' ? "" : "\n");
  return out.str();
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
  return WrapHelp("  " + make_option_name(option, positional) + make_option_opts(option), make_option_desc(option),
                  get_column_width(), kHelpWidth);
}

std::string HelpFormatter::make_option_name(const CLI::Option* option, bool positional) const {
  if (positional) return option->get_name(true, false);
  std::string names;
  for (const std::string& s : option->get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : option->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  return names;
}

// The value's name only: the parser's own decorations (its types, checks, defaults,
// dependencies and repetition) are said in words by the option's help, or by its errors.
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (!option->get_option_text().empty()) return " " + option->get_option_text();
  if (option->get_type_size() == 0) return {};
  return " " + get_label(option->get_type_name());
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  const std::string& given = option->get_default_str();
  return option->get_description() + (given.empty() ? "" : " (default " + given + ")");
}

}  // namespace vek::cli
