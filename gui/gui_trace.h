// With the environment variable VEK_GUI_TRACE set to 1 the program tells on stderr what a
// script driving it cannot read from the screen: the ports offered in the port list, each
// time the list is filled, and the text of the port field, each time it changes. (The
// message boxes are traced by the user interaction.)
#pragma once

#include <QString>
#include <QStringList>

namespace vek {

// "vek720-firmware-update: ports [COM3, COM8]"
void TracePortList(const QStringList& ports);

// "vek720-firmware-update: port field [COM8]"
void TracePortField(const QString& text);

}  // namespace vek
