// The caption of a window as the X server holds it for the window manager and the task bar:
// its _NET_WM_NAME, read over the program's own X connection, so that every change Qt has
// made to it is seen.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace vek::test {

// The _NET_WM_NAME of the widget's top-level window; nothing when the program does not run on
// the xcb platform or the window has no such property.
std::optional<QString> XWindowCaption(const QWidget& widget);

}  // namespace vek::test
