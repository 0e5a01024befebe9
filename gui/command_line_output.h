// Where the desktop program's words on the command line go: --help, --version and the lines
// about arguments it does not take. A program built for the window subsystem of Windows starts
// without a console, so its standard streams reach no one unless it seeks out the one it was
// started from.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vek {

enum class ConsoleWrite { Written, Failed, NoConsole };

// Writes `text` to `stream` wherever it goes, and flushes it.
inline ConsoleWrite WriteAndFlush(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written ? ConsoleWrite::Written : ConsoleWrite::Failed;
}

// Writes `text` to `stream` (stdout or stderr) and flushes it. On POSIX systems the stream is
// the one the program was started with. On Windows a stream the program was given (a pipe or a
// file: help2man, "> help.txt") is written as it is; otherwise the text goes to the console of
// the program that started it (cmd, PowerShell), attached for this write only, so that the
// console's Ctrl-C does not end the window; NoConsole when there is none (started from Explorer
// or a shortcut).
ConsoleWrite WriteToStartingConsole(std::FILE* stream, std::string_view text);

// Shows `text` to a user who started the program without a console: a message box titled
// `title` on Windows. Elsewhere there is no such start, and nothing is shown.
void ShowWithoutConsole(const std::string& title, const std::string& text);

}  // namespace vek
