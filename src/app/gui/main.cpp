// vek720-firmware-update: the desktop program.
#include <QApplication>

#include "app/gui/program.h"
#include "link/comm_thread.h"
#include "link/vek720_comm_thread.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  vek::CommThreadClass = &vek::CreateCommThread<vek::TVEK720cCommThread>;
  vek::ProgramForms forms(vek::DesktopEnvironment());
  forms.frmMain.show();
  return vek::RunMessageLoop();
}
