// The application title: what the program's entry in the task bar or window list shows.
// Idle it is the program's name, during a run the progress ("57%").
#pragma once

#include <QString>

namespace vek {

inline constexpr const char* kProgramTitle = "VEK720 Firmware Update v2017-10-25";

// Sets the title as the application's display name, which the window system shows beside
// every window caption ("VEK720 Firmware Update v2017-10-25 — 57%"), and renews the
// captions of the windows already shown so that the change is seen at once.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

}  // namespace vek
