// Standard input, output and error made safe to use before anything else is opened, one file
// per system (standard_descriptors_posix.cpp, standard_descriptors_win32.cpp).
//
// A supervisor or a script may start the program with one of them closed (`1>&-`). On POSIX
// systems the next open() then returns that very number: the serial port would become
// standard output, and every report line would be sent to the logger while it is programmed.
// On Windows a missing standard handle is not reused, but children started with it inherit
// nothing usable, and writes through it fail.
#pragma once

namespace vek::cli {

// Puts the null device (/dev/null, NUL) in place of every closed or invalid one of standard
// input, output and error, so that what is written there is discarded rather than sent
// elsewhere, and children inherit it. Call it first in main(). False (with nothing else
// opened) when the null device cannot be opened: the program must then not go on.
bool OpenClosedStandardDescriptors();

}  // namespace vek::cli
