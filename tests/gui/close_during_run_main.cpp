// A user who closes the program during an update and answers Yes, played through the
// program's real start-up and end, with a worker that keeps posting until the process ends.
// Prints "closed" when the close was accepted; the process must then end by itself with
// status 0. Run by close_during_run_test.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/program.h"
#include "link/notification.h"
#include "support/fake_user.h"
#include "support/quiet_port.h"
#include "ui/port_change_source.h"

namespace {

using namespace vek;
using namespace std::chrono_literals;

// How often the worker posts: fast enough that posts are in flight while the program ends.
constexpr auto kPostInterval = 1ms;
// When the user closes: a few progress notifications into the run.
constexpr auto kCloseAfter = 200ms;

class EndlessWorker final : public TCommThread {
 public:
  using TCommThread::TCommThread;

 protected:
  std::unique_ptr<SerialPort> OpenPort(const std::string&, uint32_t) override {
    return std::make_unique<test::QuietPort>();
  }
  void Sleep(std::chrono::milliseconds) override {}
  void Process() override {
    for (int32_t n = 0;; n = (n + 1) % 100) {
      Post(note::kProgress, n);
      std::this_thread::sleep_for(kPostInterval);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CommThreadClass = &CreateCommThread<EndlessWorker>;
  auto user = std::make_shared<test::FakeUser>();
  user->defaultAnswer = true;

  MainWindowEnvironment env;
  env.args = {"vek720-firmware-update"};
  env.isInternal = [] { return true; };  // the report window is shown and must not keep the program
  env.portMap = [] { return PortMap{{"\\Device\\VCP0", "COM5"}}; };
  env.user = user;
  env.portChanges = [](QObject* parent) { return new PortChangeSource(parent); };
  ProgramForms forms(std::move(env));
  forms.frmMain.show();

  QTimer::singleShot(0, &forms.frmMain, [&] {
    forms.frmMain.findChild<QPushButton*>(QStringLiteral("btnProg"))->click();
    QTimer::singleShot(kCloseAfter, &forms.frmMain, [&] {
      if (!forms.frmMain.IsRunning()) {
        std::puts("not running");
        return;
      }
      if (forms.frmMain.close()) std::puts("closed");
      std::fflush(stdout);
    });
  });

  const int status = RunMessageLoop();
  // Only reached when no worker was left, which this worker never is.
  std::printf("message loop returned %d with no worker left\n", status);
  return 3;
}
