#include "gui/help_and_version.h"

#include <cstdio>
#include <string_view>

namespace vek {

namespace {

// Kept in step with the README and with what the run options reader and the main window
// accept; the manual page is made from this text.
constexpr const char* kHelp =
    "Usage: vek720-firmware-update [KEY:VALUE]...\n"
    "Updates the firmware of a VEK720 data logger on a serial port, in a window: pick the\n"
    "logger's port, press \"Update\" and confirm.\n"
    "\n"
    "Parameters:\n"
    "  port:NAME  preset the port: a device path, a name under /dev (ttyUSB0), or its\n"
    "             adapter's serial:NUMBER or location:PLACE, looked up at every attempt\n"
    "  mf:+       \"Update\" warns \"This update clears all measurements!\"\n"
    "In the internal mode only:\n"
    "  cc:-       do not compare the image's class with the class in the logger's flash\n"
    "  cf:-       switch a logger into its bootloader whatever class it reports\n"
    "  cp:-       do not compare the image's platform with the logger's\n"
    "  f:+        offer \"File\" (update from a firmware file) and \"Info\", \"File version\"\n"
    "Keys match in either case; of two parameters with one key the first counts.\n"
    "\n"
    "The internal mode is on when ~/.config/Pelmarine/Vek.conf holds intern=9173 under\n"
    "[General]; it shows the report window and \"Read info only\".\n"
    "\n"
    "When the port cannot be opened, the box says below its text why and what to do (who\n"
    "holds the port, the group to join, the ports found), as vek720-update does.\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "Qt's own options (-platform NAME, -display DISPLAY, ...) are taken too.\n"
    "Without a display (DISPLAY and WAYLAND_DISPLAY unset, and no -platform or QT_QPA_PLATFORM\n"
    "naming one that needs none, such as offscreen) it says so and ends with exit status 2.\n"
    "\n"
    "Environment:\n"
    "  VEK_GUI_TRACE=1  write every message box to standard error\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::fputs("vek720-firmware-update " VEK_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

}  // namespace vek
