// What vek720-update needs from the console it runs in, one file per system
// (console_posix.cpp, console_win32.cpp).
#pragma once

#include <cstdio>

namespace vek::cli {

// Makes the user's stop requests cancel the run (CancelRequested), so the worker ends at its
// next exchange and closes the port: SIGINT, SIGTERM and SIGHUP on POSIX systems (see
// stop_signals_posix.h, which also keeps a closed output from killing the run), Ctrl-C and
// Ctrl-Break on Windows.
void InstallStopHandlers();

// True when the stream is a terminal (a console on Windows), not a pipe or a file.
bool IsTerminal(std::FILE* stream);

// Writes to the stream go out byte for byte from now on, "\n" too: for a file format of fixed
// line ends (CSV's CR LF), which Windows' text mode would make CR CR LF. Nothing to do elsewhere.
void KeepLineEnds(std::FILE* stream);

}  // namespace vek::cli
