// vek720-firmware-update: the desktop program.
#include <QApplication>

#include "app/gui/help_and_version.h"
#include "app/gui/program.h"
#include "app/running_mark.h"
#include "link/comm_thread.h"
#include "link/vek720_comm_thread.h"

int main(int argc, char** argv) {
  if (const auto status = vek::AnswerHelpOrVersion(argc, argv)) return *status;
  vek::MarkRunning();
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(VEK_APP_ID));
  // Must be set before a run can start: StartUpdate creates its worker through this pointer.
  vek::CommThreadClass = &vek::CreateCommThread<vek::TVEK720cCommThread>;
  // Needs the QApplication above: the forms are widgets, and DesktopEnvironment takes the
  // arguments from it.
  vek::ProgramForms forms(vek::DesktopEnvironment());
  forms.frmMain.show();
  return vek::RunMessageLoop();
}
