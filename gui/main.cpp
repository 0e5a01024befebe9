// vek720-firmware-update: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/running_mark.h"
#include "gui/command_line_output.h"
#include "gui/display_presence.h"
#include "gui/help_and_version.h"
#include "gui/option_like_arguments.h"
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
  vek::MainWindowEnvironment environment = vek::DesktopEnvironment();
  // The arguments as the window reads them, Qt's own options taken out: what looks like an
  // option of vek720-update is named, and the window starts all the same.
  std::string unknown;
  for (const std::string& line : vek::OptionLikeArgumentLines(environment.args)) unknown += line + "\n";
  if (!unknown.empty()) static_cast<void>(vek::WriteToStartingConsole(stderr, unknown));
  vek::ProgramForms forms(std::move(environment));
  forms.frmMain.show();
  return vek::RunMessageLoop();
}
