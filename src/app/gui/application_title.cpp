#include "app/gui/application_title.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace vek {

void SetApplicationTitle(const QString& title) {
  if (QGuiApplication::applicationDisplayName() == title) return;
  QGuiApplication::setApplicationDisplayName(title);
  // The platform windows format their caption with the display name only when the caption
  // is set; setting it again to the same text makes them take the new name.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (QWindow* window = widget->windowHandle()) window->setTitle(window->title());
  }
}

QString ApplicationTitle() { return QGuiApplication::applicationDisplayName(); }

}  // namespace vek
