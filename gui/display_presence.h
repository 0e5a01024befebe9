// Whether the desktop program has a display to show its windows on, asked before Qt is started:
// Qt without one aborts with a message about reinstalling the application, which misleads a
// user who started the program over SSH or from a service.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// The line to print when the program has no display, or nothing when it has one or Qt is told
// to use a platform that needs none (QT_QPA_PLATFORM=offscreen, as the window suites run;
// minimal, vnc, eglfs, linuxfb). Qt's own options among `arguments` (the program's, without
// its name) count as Qt counts them: "-platform NAME" before QT_QPA_PLATFORM, "-display X" as
// a display. `environment` reads a variable, nullptr when unset. Windows always has a display:
// nothing there.
std::optional<std::string> NoDisplayMessage(const std::vector<std::string>& arguments,
                                            const std::function<const char*(const char*)>& environment);

}  // namespace vek
