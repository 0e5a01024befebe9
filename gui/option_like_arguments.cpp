#include "gui/option_like_arguments.h"

#include "app/visible_text.h"

namespace vek {

namespace {

// Enough to recognise what was typed; a longer argument is cut, at a character's start.
constexpr std::size_t kShownLength = 100;

std::string Shown(const std::string& argument) {
  if (argument.size() <= kShownLength) return VisibleText(argument);
  std::size_t cut = kShownLength;
  while (cut > 0 && (static_cast<unsigned char>(argument[cut]) & 0xC0) == 0x80) --cut;
  return VisibleText(std::string_view(argument).substr(0, cut)) + "...";
}

}  // namespace

std::vector<std::string> OptionLikeArgumentLines(const std::vector<std::string>& arguments) {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-') continue;
    lines.push_back("vek720-firmware-update: \"" + Shown(argument) +
                    "\" is not a parameter; the port is given as port:NAME (see --help)");
  }
  return lines;
}

}  // namespace vek
