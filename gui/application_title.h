// The application title: what the program's entry in the task bar or window list shows. Idle
// it is the program's name, during a run the progress ("57%"). The task bar shows the main
// window's caption, so that caption carries it; every other window keeps its own caption.
#pragma once

#include <QString>

class QWidget;

namespace vek {

inline constexpr const char* kProgramTitle = "VEK720 Firmware Update v2017-10-25";

// Keeps `title` as the application title and shows it in the main window's caption: the
// program's name alone for the name itself, "VEK720 Firmware Update v2017-10-25 — 57%" for
// any other title. Qt's application display name is left unset on purpose: Qt would append
// it to the caption of every window, the report, the overview and the boxes too.
void SetApplicationTitle(QWidget& mainWindow, const QString& title);
// The title last set; the program's name before the first.
QString ApplicationTitle();

}  // namespace vek
