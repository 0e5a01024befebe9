// vek720-firmware-update: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/running_mark.h"
#include "gui/display_presence.h"
#include "gui/help_and_version.h"
#include "gui/program.h"
#include "link/comm_thread.h"
#include "link/vek720_comm_thread.h"

int main(int argc, char** argv) {
  if (const auto status = vek::AnswerHelpOrVersion(argc, argv)) return *status;
  if (const auto message = vek::NoDisplayMessage(std::vector<std::string>(argv + 1, argv + argc),
                                                 [](const char* name) { return std::getenv(name); })) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 2;  // as a usage error: started where it cannot work
  }
  vek::MarkRunning();
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(VEK_APP_ID));
  vek::CommThreadClass = &vek::CreateCommThread<vek::TVEK720cCommThread>;
  vek::ProgramForms forms(vek::DesktopEnvironment());
  forms.frmMain.show();
  return vek::RunMessageLoop();
}
