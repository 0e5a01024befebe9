#include "gui/display_presence.h"

#include <string_view>

namespace vek {

#ifndef _WIN32
namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// QT_QPA_PLATFORM is a list of platforms to try in turn ("wayland;xcb"), each with options
// after a colon ("xcb:nomitshm"). One that needs no display lets Qt start without one.
bool NamesAPlatformWithoutDisplay(std::string_view platforms) {
  while (!platforms.empty()) {
    const std::size_t end = platforms.find(';');
    std::string_view entry = platforms.substr(0, end);
    entry = entry.substr(0, entry.find(':'));
    if (!entry.empty() && entry != "xcb" && entry.rfind("wayland", 0) != 0) return true;
    if (end == std::string_view::npos) break;
    platforms.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace
#endif

std::optional<std::string> NoDisplayMessage(const std::vector<std::string>& arguments,
                                            const std::function<const char*(const char*)>& environment) {
#ifdef _WIN32
  (void)arguments;
  (void)environment;
  return std::nullopt;
#else
  const char* platform = environment("QT_QPA_PLATFORM");
  bool displayNamed = false;
  // Qt takes its options with one dash or two.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "-platform" || option == "--platform") platform = arguments[i + 1].c_str();
    if (option == "-display" || option == "--display") displayNamed = true;
  }
  if (IsSet(platform) && NamesAPlatformWithoutDisplay(platform)) return std::nullopt;
  if (displayNamed || IsSet(environment("DISPLAY")) || IsSet(environment("WAYLAND_DISPLAY"))) return std::nullopt;
  return "vek720-firmware-update: no display (DISPLAY and WAYLAND_DISPLAY unset); vek720-update is the command-line "
         "updater";
#endif
}

}  // namespace vek
