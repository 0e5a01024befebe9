// The captions of the program's windows as the window system shows them: on an X display of
// its own (Xvfb), read back from the X server. The main window's caption is what the task bar
// shows, so it alone carries the application title and, during a run, the progress; the
// report, the overview and the boxes keep their own captions.
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <exception>
#include <optional>

#include "link/evek.h"
#include "link/notification.h"
#include "support/gui_fixture.h"
#include "support/x_session.h"
#include "support/x_window_caption.h"

using namespace vek;
using namespace vek::test;

namespace {

const QString kTitle = QStringLiteral("VEK720 Firmware Update v2017-10-25");
const QString kNoCaption = QStringLiteral("<no _NET_WM_NAME>");
// A modal window shows within milliseconds; past this it never came, and the one found
// open then (if any) is closed so that the test cannot hang on it.
constexpr qint64 kModalLimitMs = 20000;
// What ctest takes as "skipped".
constexpr int kSkipStatus = 77;

QString Caption(const QWidget& window) { return XWindowCaption(window).value_or(kNoCaption); }

// The real message and question boxes, with a file dialog that returns the files a test names.
class RealBoxes final : public UserInteraction {
 public:
  bool Confirm(QWidget* parent, const QString& text) override { return boxes_->Confirm(parent, text); }
  void ShowMessage(QWidget* parent, const QString& title, const QString& text) override {
    boxes_->ShowMessage(parent, title, text);
  }
  void ShowError(QWidget* parent, const QString& title, const QString& text) override {
    boxes_->ShowError(parent, title, text);
  }
  std::optional<QString> ChooseFile(QWidget*, const QString&) override {
    if (files.empty()) return std::nullopt;
    QString file = files.front();
    files.pop_front();
    return file;
  }
  void Beep() override {}

  std::deque<QString> files;

 private:
  std::shared_ptr<UserInteraction> boxes_ = MakeQtUserInteraction();
};

const QString kNoModal = QStringLiteral("<no modal window>");

// Runs `open`, which shows one modal window and returns once it is closed: notes that
// window's caption on the X server as soon as it is shown, then closes it (a question is
// answered No). The caption, or kNoModal when no modal window showed.
QString CaptionOfModal(const std::function<void()>& open) {
  QString caption = kNoModal;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal == nullptr || !modal->isVisible()) return;
    if (elapsed.elapsed() < kModalLimitMs && XWindowCaption(*modal) == std::nullopt) return;
    caption = Caption(*modal);
    poll.stop();
    modal->done(QDialog::Rejected);
  });
  poll.start(10);
  open();
  return caption;
}

// Once armed, closes every modal window that shows: a test that failed half-way must not
// leave its fixture's end waiting on a box that nobody closes.
class StrayBoxCloser {
 public:
  StrayBoxCloser() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (!armed_) return;
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(QDialog::Rejected);
    });
    poll_.start(10);
  }
  void Arm() { armed_ = true; }

 private:
  QTimer poll_;
  bool armed_ = false;
};

// A fixture with the real boxes, whose windows are shown and exposed on the X display. The
// closer is a base so that it outlives the windows and the workers' end.
struct ShownWindows : StrayBoxCloser, GuiFixture {
  ~ShownWindows() { Arm(); }
  ShownWindows(const ShownWindows&) = delete;
  ShownWindows& operator=(const ShownWindows&) = delete;

  explicit ShownWindows(int level) {
    boxes = std::make_shared<RealBoxes>();
    interaction = boxes;
    CreateAtLevel(level);
    main().show();
    if (!QTest::qWaitForWindowExposed(&main())) qFatal("the main window did not show");
    if (level > 0 && !QTest::qWaitForWindowExposed(&report())) qFatal("the report window did not show");
  }
  QString MainCaption() { return Caption(main()); }
  QString OverviewCaption() {
    return CaptionOfModal([this] { child<QAction>("menInfoFirmware")->trigger(); });
  }

  std::shared_ptr<RealBoxes> boxes;
};

}  // namespace

class WindowCaptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void idleWindows() {
    ShownWindows f(1);
    QCOMPARE(f.MainCaption(), kTitle);
    QCOMPARE(Caption(f.report()), QStringLiteral("Report"));
    QCOMPARE(f.OverviewCaption(), QStringLiteral("Overview"));
  }

  // The progress goes to the main window's caption only, and goes again with the run.
  void duringAndAfterARun() {
    ShownWindows f(1);
    ScriptedWorkers::Queue(WorkerScript().Post(note::kProgress, 57).Hold());
    f.click("btnProg");
    QVERIFY(ScriptedWorkers::WaitUntilHeld(1));
    f.settle();
    QCOMPARE(f.MainCaption(), kTitle + QStringLiteral(" \u2014 57%"));
    QCOMPARE(Caption(f.report()), QStringLiteral("Report"));
    QCOMPARE(f.OverviewCaption(), QStringLiteral("Overview"));

    // The run ends in success: its box is titled with the program title, once.
    const QString successBox = CaptionOfModal([&f] {
      ScriptedWorkers::Release();
      QElapsedTimer waited;
      waited.start();
      while (f.main().IsRunning() && waited.elapsed() < kModalLimitMs) QTest::qWait(10);
    });
    QVERIFY(!f.main().IsRunning());
    QCOMPARE(successBox, kTitle);
    QCOMPARE(f.MainCaption(), kTitle);
    QCOMPARE(Caption(f.report()), QStringLiteral("Report"));
  }

  void confirmationQuestion() {
    ShownWindows f(0);
    QCOMPARE(CaptionOfModal([&f] { f.click("btnProg"); }), QStringLiteral("Confirm"));
    QVERIFY(!f.main().IsRunning());  // answered No
  }

  // The message boxes carry the application title as the program's texts give it, and
  // nothing after it: the box at the end of a failed run, and the box of a file that cannot
  // be read.
  void messageBoxes() {
    ShownWindows f(2);
    ScriptedWorkers::Queue(WorkerScript().PortFails());
    const QString errorBox = CaptionOfModal([&f] {
      f.click("btnProg");
      QElapsedTimer waited;
      waited.start();
      while (f.main().IsRunning() && waited.elapsed() < kModalLimitMs) QTest::qWait(10);
    });
    QCOMPARE(errorBox, kTitle);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.fw"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a firmware file\n");
    file.close();
    f.boxes->files.push_back(path);
    QCOMPARE(CaptionOfModal([&f] { f.child<QAction>("menInfoFile")->trigger(); }), kTitle);
  }
};

int main(int argc, char** argv) {
  if (!OnPath("Xvfb")) {
    std::puts("SKIP: Xvfb is not installed");
    return kSkipStatus;
  }
  std::optional<XSession> x;
  try {
    x.emplace(1024, 768);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  ::setenv("DISPLAY", x->display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    QApplication application(argc, argv);
    WindowCaptionsTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  return status;
}

#include "window_captions_test.moc"
