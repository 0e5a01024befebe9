// The program's three forms as a test builds them: a fake user, given port maps and run
// options, the scripted worker class, and the process-wide state put back afterwards.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/program.h"
#include "ports/adapter_names.h"
#include "ports/port_list.h"
#include "support/fake_port_changes.h"
#include "support/fake_user.h"
#include "support/scripted_worker.h"

namespace vek::test {

class GuiFixture {
 public:
  // Resets the run options, the catalogue choice, the cancel flag and the worker scripts,
  // and installs the scripted worker class.
  GuiFixture();
  // Lets every worker end before the windows go.
  ~GuiFixture();
  GuiFixture(const GuiFixture&) = delete;
  GuiFixture& operator=(const GuiFixture&) = delete;

  // Builds the forms; `args` without the program's own path.
  void Create(const std::vector<std::string>& args = {}, bool internal = false);
  // The forms at internal level 0, 1 or 2 (level 2 with "f:+").
  void CreateAtLevel(int level, const std::vector<std::string>& extraArgs = {});

  TfrmMain& main() { return forms->frmMain; }
  TfrmProtocol& report() { return forms->frmProtocol; }
  TfrmInfo& overview() { return forms->frmInfo; }

  template <class T>
  T* child(const char* name) {
    return main().findChild<T*>(QString::fromLatin1(name));
  }
  // Clicks a button of the main window as a user would.
  void click(const char* buttonName);

  // The report's lines without their time stamps.
  QStringList reportTexts();
  // Posts a notification as a worker would and lets the window handle it.
  void post(int32_t code, int32_t value);
  // Lets the window handle what is queued.
  static void settle();

  std::shared_ptr<FakeUser> user = std::make_shared<FakeUser>();
  // When set, the user the window gets instead of `user` (the real boxes, say).
  std::shared_ptr<UserInteraction> interaction;
  PortMap ports{{"\\Device\\VCP0", "COM5"}, {"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP1", "COM7"}};
  // When set, the port map the window reads instead of `ports`.
  std::function<PortMap()> portMap;
  // When set, who the window is told a port's adapter is, instead of the system.
  AdapterReader adapterOf;
  // The window's port hot-plug source, once the window is built; silent unless the test
  // reports a change through it.
  QPointer<FakePortChanges> portChanges;
  bool active = true;
  // Where the window writes its update record; empty: the default place.
  std::filesystem::path recordPath;
  std::unique_ptr<ProgramForms> forms;
};

}  // namespace vek::test
