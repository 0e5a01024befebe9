#include "gui/program.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "link/comm_thread.h"

namespace vek {

// The overview belongs to the main window: it opens over it and takes its frame as the
// model for its own before it is first shown.
ProgramForms::ProgramForms(MainWindowEnvironment env) : frmMain(std::move(env)), frmInfo(&frmMain) {
  // The program ends when the main window closes, as the only window that counts.
  frmInfo.setAttribute(Qt::WA_QuitOnClose, false);
  frmProtocol.setAttribute(Qt::WA_QuitOnClose, false);
  frmProtocol.FormCreate(frmMain);
  frmMain.SetForms(&frmInfo, &frmProtocol);
}

int RunMessageLoop() {
  const int code = QApplication::exec();
  if (TCommThread::LiveCount() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace vek
