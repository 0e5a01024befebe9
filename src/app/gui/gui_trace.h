// With the environment variable VEK_GUI_TRACE set to 1 the program tells on stderr what a
// script driving it cannot read from the screen: the ports offered in the port list, each
// time the list is filled. (The message boxes are traced by the user interaction.)
#pragma once

#include <QStringList>

namespace vek {

// "vek720-firmware-update: ports [COM3, COM8]"
void TracePortList(const QStringList& ports);

}  // namespace vek
