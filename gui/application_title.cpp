#include "gui/application_title.h"

#include <QWidget>

namespace vek {

namespace {

// Set and read on the GUI thread only.
QString& CurrentTitle() {
  static QString title = QString::fromLatin1(kProgramTitle);
  return title;
}

}  // namespace

void SetApplicationTitle(QWidget& mainWindow, const QString& title) {
  CurrentTitle() = title;
  const QString program = QString::fromLatin1(kProgramTitle);
  mainWindow.setWindowTitle(title == program ? program : program + QStringLiteral(" \u2014 ") + title);
}

QString ApplicationTitle() { return CurrentTitle(); }

}  // namespace vek
