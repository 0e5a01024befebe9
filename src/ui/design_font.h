// The face the windows were designed in.
#pragma once

#include <QFont>

namespace vek {

// "MS Sans Serif" at `pixelSize` pixels. Where the platform lacks that face, the font names
// the face the platform itself draws in its place, rather than leaving the choice to Qt.
QFont DesignFont(int pixelSize);

}  // namespace vek
