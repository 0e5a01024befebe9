// The window's reaction to every worker notification: report line, status text, message box,
// progress bar, application title, beep and state, and the two repeats.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "firmware/catalogue.h"
#include "gui/application_title.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"
#include "support/gui_fixture.h"

using namespace vek;
using namespace vek::test;

namespace {

const QString kTitle = QStringLiteral("VEK720 Firmware Update v2017-10-25");
// The window waits 1.5 s before it repeats a run that lost contact. A coarse timer may fire
// up to 5 % early; the new worker must not come sooner than this.
constexpr qint64 kRepeatDelayAtLeastMs = 1400;
// Ten times the wait: only a repeat that never comes gets here.
constexpr int kRepeatLimitMs = 15000;
const QString kStart = QStringLiteral("Start at serial port \"COM5\"");

// A fixture whose window is Running with a worker that waits until the test ends.
struct RunningWindow : GuiFixture {
  RunningWindow() {
    CreateAtLevel(1);
    SelectedImage = kSourceEmbeddedImage;
    ScriptedWorkers::Queue(WorkerScript().Hold());
    click("btnProg");
    if (!ScriptedWorkers::WaitUntilHeld(1)) qFatal("the worker did not start");
    SelectedImage = kSourceEmbeddedImage;  // as the worker sets it while choosing the image
  }
};

}  // namespace

class NotificationsTest : public QObject {
  Q_OBJECT

 private slots:
  void outputsOfEachNotification_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("report");   // the last report line afterwards
    QTest::addColumn<QString>("status");   // the status text afterwards
    QTest::addColumn<QString>("box");      // the one message box, or none
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("running");

    const QString done = QStringLiteral("Update VEK720 V3.26 succesfully completed.");
    QTest::newRow("0 success") << 0 << 0 << done << done << done << 100 << kTitle << 0 << false;
    QTest::newRow("1 progress") << 1 << 57 << "Progress 57%" << kStart << QString() << 57 << "57%" << 0 << true;
    QTest::newRow("11 echo differs") << 11 << 5 << "Aborted because programming error at line 5 !"
                                     << "Aborted because programming error at line 5 !" << QString() << 0 << kTitle
                                     << 0 << true;
    QTest::newRow("12 conversion") << 12 << 7 << "Aborted because conversion error at line  7 !" << kStart
                                   << QString() << 0 << kTitle << 0 << true;
    QTest::newRow("14 SD TX") << 14 << 0x1A << "Wrong answer from SD controller [TX 01A] !" << kStart << QString()
                              << 0 << kTitle << 0 << true;
    QTest::newRow("15 SD RX") << 15 << 0x2B << "Wrong answer from SD controller [RX 02B] !" << kStart << QString()
                              << 0 << kTitle << 0 << true;
    QTest::newRow("20 class") << 20 << 26133 << "Class 26133 [VEK720]" << kStart << QString() << 0 << kTitle << 0
                              << true;
    QTest::newRow("20 unknown class") << 20 << 4711 << "Class 4711 [?]" << kStart << QString() << 0 << kTitle << 0
                                      << true;
    QTest::newRow("21 version") << 21 << 0x031A << "Version 3.26" << kStart << QString() << 0 << kTitle << 0
                                << true;
    QTest::newRow("22 platform") << 22 << 15 << "Platform 15 [F5438 WD]" << kStart << QString() << 0 << kTitle << 0
                                 << true;
    QTest::newRow("23 print") << 23 << 19 << "Print 19 [A10]" << kStart << QString() << 0 << kTitle << 0 << true;
    QTest::newRow("24 info") << 24 << 3 << "Info 3" << kStart << QString() << 0 << kTitle << 0 << true;
    QTest::newRow("25 update class") << 25 << 26133 << "Update class 26133 [VEK720]" << kStart << QString() << 0
                                     << kTitle << 0 << true;
    QTest::newRow("26 update") << 26 << 0 << "Update VEK720 V3.26 BL3.0" << "Update VEK720 V3.26 BL3.0"
                               << QString() << 0 << kTitle << 0 << true;
    QTest::newRow("27 check") << 27 << 1 << "Check VEK720 V3.26 BL3.0" << kStart << QString() << 0 << kTitle << 0
                              << true;
    QTest::newRow("28 update info") << 28 << 0x12 << "Update Info 0012" << kStart << QString() << 0 << kTitle << 0
                                    << true;
    QTest::newRow("31 format") << 31 << 0 << "Format.." << "Format.." << QString() << 0 << kTitle << 0 << true;
    QTest::newRow("32 serial number") << 32 << 815 << "SN 815 [0 0]" << kStart << QString() << 0 << kTitle << 0
                                      << true;
    QTest::newRow("40 vector saved") << 40 << 0 << "Vector table is saved." << kStart << QString() << 0 << kTitle
                                     << 0 << true;
    QTest::newRow("40 vector programmed") << 40 << 1 << "Vector table is programmed." << kStart << QString() << 0
                                          << kTitle << 0 << true;
    QTest::newRow("40 other value") << 40 << 2 << kStart << kStart << QString() << 0 << kTitle << 0 << true;
    QTest::newRow("99 unknown") << 99 << 1 << kStart << kStart << QString() << 0 << kTitle << 0 << true;

    struct Abort {
      int error;
      const char* text;
    };
    const Abort aborts[] = {
        {10, "Aborted because serial port \"COM5\" is not ready!"},
        {11, "Aborted because error when reading/writing to serial port!"},
        {20, "Process cancelled!"},
        {40, "Aborted because no update is available for this logger!"},
        {41, "Aborted because the logger is not ready!"},
        {42, "Aborted because last line is wrong !"},
        {45, "Update was not successfull!"},
        {46, "Aborted because the logger transmitted an invalid answer!"},
        {47, "There is no update available or the logger has another update ID!"},
        {48, "Aborted because wrong answer from SD controller!"},
        {60, "Format was not successfull!"},
        {70, "Only read update info!"},
        {71, "Invalid SN!"},
        {0, "Fatal Exception has occurred!"},
        {99, "Fatal Exception has occurred!"},
    };
    for (const Abort& a : aborts) {
      const QString text = QString::fromLatin1(a.text);
      QTest::addRow("10 error %d", a.error) << 10 << a.error << text << text << text << 0 << kTitle << 1 << false;
    }
    // Error 43 shows only the box: status and report keep what they had.
    QTest::newRow("10 error 43") << 10 << 43 << kStart << kStart << "Aborted because conversion error!" << 0 << kTitle
                                 << 1 << false;
  }

  void outputsOfEachNotification() {
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(QString, report);
    QFETCH(QString, status);
    QFETCH(QString, box);
    QFETCH(int, progress);
    QFETCH(QString, title);
    QFETCH(int, beeps);
    QFETCH(bool, running);
    RunningWindow f;
    const int linesBefore = static_cast<int>(f.report().Lines().size());

    f.post(code, value);

    const QStringList lines = f.reportTexts();
    QCOMPARE(lines.last(), report);
    QVERIFY(lines.size() <= linesBefore + 1);
    QCOMPARE(f.main().StatusText(), status);
    if (box.isEmpty()) {
      QVERIFY(f.user->messages.empty());
    } else {
      QCOMPARE(f.user->messages.size(), size_t{1});
      QCOMPARE(f.user->messages[0].text, box);
      QCOMPARE(f.user->messages[0].title, kTitle);
    }
    QCOMPARE(f.child<QProgressBar>("ProgressBar1")->value(), progress);
    QCOMPARE(ApplicationTitle(), title);
    QCOMPARE(f.user->beeps, beeps);
    QCOMPARE(f.main().IsRunning(), running);
    QCOMPARE(f.child<QPushButton>("btnProg")->isEnabled(), !running);
    QCOMPARE(QApplication::overrideCursor() != nullptr, running);
    QCOMPARE(ScriptedWorkers::Starts().size(), size_t{1});  // no repeat
  }

  // The title shows what the bar shows, in the main window's caption after the program's
  // name (the task bar shows that caption); the end of the run gives the program title back.
  void progressInTitleUntilTheEnd() {
    RunningWindow f;
    QCOMPARE(ApplicationTitle(), kTitle);
    QCOMPARE(f.main().windowTitle(), kTitle);
    f.post(note::kProgress, 12);
    f.post(note::kProgress, 99);
    QCOMPARE(ApplicationTitle(), QStringLiteral("99%"));
    QCOMPARE(f.main().windowTitle(), kTitle + QStringLiteral(" \u2014 99%"));
    f.post(note::kError, err::kNoImage);
    QCOMPARE(ApplicationTitle(), kTitle);
    QCOMPARE(f.main().windowTitle(), kTitle);
    QCOMPARE(f.child<QProgressBar>("ProgressBar1")->value(), 99);  // a failed run leaves the bar
  }

  void successNamesTheLoadedFileVersion() {
    RunningWindow f;
    LoadedFileHeader.vek_class = 26133;
    LoadedFileHeader.vek_verH = 3;
    LoadedFileHeader.vek_verL = 5;
    SelectedImage = kSourceLoadedFile;
    f.post(note::kSuccess, 0);
    LoadedFileHeader = {};
    QCOMPARE(f.user->messages.at(0).text, QStringLiteral("Update VEK720 V3.05 succesfully completed."));
  }

  // Error 44 passes through Idle into a new run at once: no box, a new start line, the same
  // port, the report of the failed attempt kept.
  void echoMismatchRepeatsAtOnce() {
    RunningWindow f;
    ScriptedWorkers::Queue(WorkerScript().Hold());
    CancelRequested = true;
    f.post(note::kError, err::kEchoMismatch);
    QCOMPARE(f.reportTexts(), (QStringList{kStart, "Repeat because programming error!", kStart}));
    QCOMPARE(f.main().StatusText(), kStart);
    QVERIFY(f.user->messages.empty());
    QCOMPARE(f.user->beeps, 1);
    QVERIFY(f.main().IsRunning());
    QVERIFY(!f.child<QPushButton>("btnProg")->isEnabled());
    const auto starts = ScriptedWorkers::Starts();
    QCOMPARE(starts.size(), size_t{2});
    QCOMPARE(starts[1].cmd, 0);
    QCOMPARE(starts[1].port, std::string("COM5"));
    QVERIFY(!starts[1].cancelRequested);  // this repeat does not keep a cancel
  }

  // Code 13: status first, then report; Running throughout; a new worker after the wait,
  // with the failed run's command number and its cancel.
  void communicationErrorRepeatsAfterTheWait_data() {
    QTest::addColumn<bool>("cancelBefore");
    QTest::addColumn<bool>("cancelDuringWait");
    QTest::newRow("no cancel") << false << false;
    QTest::newRow("cancel during the failed run") << true << false;
    QTest::newRow("cancel during the wait") << false << true;
  }

  void communicationErrorRepeatsAfterTheWait() {
    QFETCH(bool, cancelBefore);
    QFETCH(bool, cancelDuringWait);
    RunningWindow f;
    ScriptedWorkers::Queue(WorkerScript().Hold());
    CancelRequested = cancelBefore;
    QElapsedTimer clock;
    clock.start();
    f.post(note::kCommunicationRepeat, 7);

    const QString repeat = QStringLiteral("Repeat update because communication error!");
    QCOMPARE(f.reportTexts(), (QStringList{kStart, repeat}));
    QCOMPARE(f.main().StatusText(), repeat);
    QVERIFY(f.main().IsRunning());
    // The handler returned before the new worker exists: the wait does not block the window,
    // and "Cancel" stays there meanwhile.
    QCOMPARE(ScriptedWorkers::Starts().size(), size_t{1});
    QVERIFY(!f.child<QPushButton>("btnCancel")->isHidden());
    if (cancelDuringWait) f.click("btnCancel");

    QTRY_COMPARE_WITH_TIMEOUT(ScriptedWorkers::Starts().size(), size_t{2}, kRepeatLimitMs);
    QVERIFY(clock.elapsed() >= kRepeatDelayAtLeastMs);
    const auto second = ScriptedWorkers::Starts()[1];
    QCOMPARE(second.cmd, 7);
    const bool cancelled = cancelBefore || cancelDuringWait;
    QCOMPARE(second.cancelRequested, cancelled);
    QCOMPARE(f.reportTexts().mid(0, 3), (QStringList{kStart, repeat, kStart}));
    if (cancelled) {
      // The new run ends at its first exchange with the logger.
      QTRY_VERIFY(!f.main().IsRunning());
      QCOMPARE(f.reportTexts().last(), QStringLiteral("Process cancelled!"));
      QCOMPARE(f.user->messages.size(), size_t{1});
      QCOMPARE(f.user->beeps, 1);
    } else {
      QVERIFY(f.main().IsRunning());
      QVERIFY(f.user->messages.empty());
      QCOMPARE(f.user->beeps, 0);
      QCOMPARE(f.reportTexts().size(), 3);
    }
  }

  // Through the real worker thread: a cancel kept over a communication repeat ends the new
  // run before it opens the port.
  void keptCancelStopsTheRepeatedRun() {
    GuiFixture f;
    f.CreateAtLevel(1);
    ScriptedWorkers::Queue(WorkerScript().Post(note::kProgress, 3).Hold().EndWith(err::kNoAnswer));
    ScriptedWorkers::Queue(WorkerScript());  // would succeed, but sees the cancel first
    f.click("btnProg");
    QTRY_COMPARE(f.reportTexts().last(), QStringLiteral("Progress 3%"));
    f.click("btnCancel");  // the failed run is past its last exchange: it ends with 13 all the same
    ScriptedWorkers::Release();
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), kRepeatLimitMs);
    QCOMPARE(ScriptedWorkers::Starts().size(), size_t{2});
    QCOMPARE(f.user->messages.size(), size_t{1});
    QCOMPARE(f.user->messages[0].text, QStringLiteral("Process cancelled!"));
    QCOMPARE(f.reportTexts().count(kStart), 2);
  }

  // A whole scripted run in posting order, as a successful update sends it.
  void successfulRunInOrder() {
    GuiFixture f;
    f.CreateAtLevel(1);
    ScriptedWorkers::Queue(WorkerScript()
                               .Select(kSourceEmbeddedImage)
                               .Post(note::kDeviceClass, 26133)
                               .Post(note::kDeviceVersion, 0x0319)
                               .Post(note::kUpdateStart, 0)
                               .Post(note::kProgress, 50)
                               .Post(note::kVectorTable, 1)
                               .Post(note::kDeviceClass, 26133));
    f.click("btnProg");
    QTRY_VERIFY(!f.main().IsRunning());
    QCOMPARE(f.reportTexts(), (QStringList{kStart, "Class 26133 [VEK720]", "Version 3.25", "Update VEK720 V3.26 BL3.0",
                                           "Progress 50%", "Vector table is programmed.", "Class 26133 [VEK720]",
                                           "Update VEK720 V3.26 succesfully completed."}));
    QCOMPARE(f.child<QProgressBar>("ProgressBar1")->value(), 100);
    QCOMPARE(ApplicationTitle(), kTitle);
  }

  // A run that switched the logger into its bootloader and ended before restarting it adds,
  // as the report's last line, that the logger waits there; one that never switched it, or
  // restarted it, adds nothing.
  void aRunThatLeavesTheLoggerInItsBootloaderSaysSoLast_data() {
    QTest::addColumn<int>("endWith");
    QTest::addColumn<bool>("switched");
    QTest::addColumn<bool>("secondPortFails");
    QTest::addColumn<QString>("finalLine");
    QTest::addColumn<bool>("left");
    QTest::newRow("cancelled during the programming")
        << static_cast<int>(err::kCancelled) << true << false << "Process cancelled!" << true;
    QTest::newRow("the line lost during the programming, the port gone")
        << static_cast<int>(err::kNoAnswer) << true << true << "Aborted because serial port \"COM5\" is not ready!"
        << true;
    QTest::newRow("a class it does not switch")
        << static_cast<int>(err::kNoUpdate) << false << false
        << "Aborted because no update is available for this logger!" << false;
  }

  void aRunThatLeavesTheLoggerInItsBootloaderSaysSoLast() {
    QFETCH(int, endWith);
    QFETCH(bool, switched);
    QFETCH(bool, secondPortFails);
    QFETCH(QString, finalLine);
    QFETCH(bool, left);
    GuiFixture f;
    f.CreateAtLevel(1);
    WorkerScript first = WorkerScript().Select(kSourceEmbeddedImage).Post(note::kDeviceClass, switched ? 26133 : 1234);
    if (switched)
      first.Post(note::kDeviceClass, 0xC802).Post(note::kUpdateStart, 0).Post(note::kProgress, 30);
    ScriptedWorkers::Queue(first.EndWith(endWith));
    if (secondPortFails) ScriptedWorkers::Queue(WorkerScript().PortFails());
    f.click("btnProg");
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), kRepeatLimitMs);
    const QStringList lines = f.reportTexts();
    const QString said = QStringLiteral("the logger waits in its bootloader: run the update again");
    QCOMPARE(lines.count(said), left ? 1 : 0);
    QCOMPARE(lines.last(), left ? said : finalLine);
    if (left) QCOMPARE(lines.at(lines.size() - 2), finalLine);
    // The closing box keeps the run's own words.
    QCOMPARE(f.user->messages.size(), size_t{1});
    QCOMPARE(f.user->messages[0].text, finalLine);
  }

  void portThatDoesNotOpenNamesTheComboText() {
    GuiFixture f;
    f.CreateAtLevel(1);
    ScriptedWorkers::Queue(WorkerScript().PortFails());
    f.child<QComboBox>("cbxPort")->setEditText(QString());
    f.click("btnProg");
    QTRY_VERIFY(!f.main().IsRunning());
    QCOMPARE(ScriptedWorkers::Starts().at(0).port, std::string());
    QCOMPARE(f.user->messages.at(0).text, QStringLiteral("Aborted because serial port \"\" is not ready!"));
    QCOMPARE(f.user->beeps, 1);
  }
};

QTEST_MAIN(NotificationsTest)
#include "notifications_test.moc"
