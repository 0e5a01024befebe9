/*
 * Passes text straight to the given stream, so NoConsole never comes back here.
 */
#include "gui/command_line_output.h"

namespace vek {

ConsoleWrite WriteToStartingConsole(std::FILE* stream, std::string_view text) { return WriteAndFlush(stream, text); }

void ShowWithoutConsole(const std::string&, const std::string&) {}

}  // namespace vek
