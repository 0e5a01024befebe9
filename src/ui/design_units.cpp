#include "ui/design_units.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace vek {

namespace {
// What a screen without its own figure is taken to have; also what offscreen and Xvfb report.
constexpr double kFallbackDpi = 96.0;
}  // namespace

int DesignToPixels(int units, int designDpi) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : kFallbackDpi;
  return static_cast<int>(std::lround(units * dpi / designDpi));
}

}  // namespace vek
