/*
 * Looks for the first argument that asks for help or the version, writes the matching text and
 * turns the result of that write into an exit status. It uses no Qt object, which lets main call
 * it before the display check and before QApplication exists. An empty result tells main to go on
 * starting the program.
 */
#include "gui/help_and_version.h"

#include <cstdio>
#include <string_view>

#include "gui/command_line_output.h"

namespace vek {

namespace {

// Kept in step with the README and with what the run options reader and the main window
// accept; the manual page is made from this text.
constexpr const char* kHelp =
    "Usage: vek720-firmware-update [KEY:VALUE]...\n"
    "Updates the firmware of a VEK720 data logger on a serial port, in a window:\n"
    "pick the logger's port, press \"Update\" and confirm.\n"
    "\n"
    "Parameters:\n"
    "  port:NAME  preset the port: a device path, a name under /dev (ttyUSB0), or\n"
    "             its adapter's serial:NUMBER or location:PLACE, looked up at every\n"
    "             attempt\n"
    "  mf:+       \"Update\" warns \"This update clears all measurements!\"\n"
    "In the internal mode only:\n"
    "  cc:-       do not compare the image's class with the class in the logger's\n"
    "             flash\n"
    "  cf:-       switch a logger into its bootloader whatever class it reports\n"
    "  cp:-       do not compare the image's platform with the logger's\n"
    "  f:+        offer \"File\" (update from a firmware file) and \"Info\",\n"
    "             \"File version\"\n"
    "Keys match in either case; of two parameters with one key the first counts.\n"
    "An argument that begins with a dash (--port NAME, as vek720-update takes it)\n"
    "is none: it is named on standard error, and the window starts without it.\n"
    "\n"
    "The internal mode is on when ~/.config/Pelmarine/Vek.conf holds intern=9173\n"
    "under [General]; it shows the report window and \"Read info only\".\n"
    "\n"
    "When the port cannot be opened, the box says below its text why and what to\n"
    "do (who holds the port, the group to join, the ports found), as vek720-update\n"
    "does.\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "On Windows these print on the console the program was started from (cmd shows\n"
    "them after its next prompt), or in a box when it was started from none.\n"
    "Qt's own options (-platform NAME, -display DISPLAY, ...) are taken too.\n"
    "Without a display (DISPLAY and WAYLAND_DISPLAY unset, and no -platform or\n"
    "QT_QPA_PLATFORM naming one that needs none, such as offscreen) it says so and\n"
    "ends with exit status 2.\n"
    "\n"
    "Environment:\n"
    "  VEK_GUI_TRACE=1  write every message box to standard error\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv) {
  // Begins at 1 to pass over the program's name; with no further arguments the loop does not run
  // and nothing is answered.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The whole argument must match, and the first match wins: for "port:COM3 --version --help"
    // the first gives nullptr, the second prints the version and returns, and "--help" is not
    // looked at.
    const char* answer = arg == "--help" || arg == "-h" ? kHelp
                         : arg == "--version"           ? "vek720-firmware-update " VEK_VERSION "\n"
                                                        : nullptr;
    if (answer == nullptr) continue;
    // Each result returns, so at most one answer is printed however many options were given.
    switch (WriteToStartingConsole(stdout, answer)) {
      case ConsoleWrite::Written:
        return 0;
      // A nonzero status lets a script that captures the text notice that the write or the flush
      // failed.
      case ConsoleWrite::Failed:
        return 1;
      case ConsoleWrite::NoConsole:
        // Started with --help from a shortcut or the Run box: the answer in a box, not lost.
        ShowWithoutConsole("vek720-firmware-update", answer);
        // The box counts as an answer given, so the status is the same as after a successful
        // write.
        return 0;
    }
  }
  return std::nullopt;
}

}  // namespace vek
