// Starting, running, cancelling and closing: the questions and their answers, "File" with
// good and bad files, the Running state's controls, and closing during a run.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <optional>

#ifdef __linux__
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "../firmware/file_open_counter.h"
#include "app/update_record.h"
#include "app/update_record_reading.h"
#include "app/update_record_file.h"
#include "firmware/catalogue.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"
#include "link/serial_port.h"
#include "support/gui_fixture.h"

using namespace vek;
using namespace vek::test;

namespace {

// The tests compare the questions as whole strings, so the line break and the space before the
// question mark are part of what is checked.
const QString kSaveQuestion = QStringLiteral("Do you save your measurements ?\r\nDo you really continue without saving ?");
const QString kClearQuestion = QStringLiteral("This update clears all measurements!\r\nDo you really continue ?");
const QString kCloseQuestion = QStringLiteral("The update is not finished!\r\nDo you really close the program ?");

// A firmware file with a good header and two records.
QByteArray GoodFile(const char* classLine = "class=26133") {
  // `classLine` is a whole "key=value" line, so a caller can spoil the class alone. Both records
  // carry right checksums: in the first, 04+01+02+03+04 = 0x0E and 0x100 - 0x0E = 0xF2. They are
  // the two loaded lines that the file tests count, and versionL=5 is the value they look for in
  // LoadedFileHeader.
  return QByteArray("bootloader=3\r\nbootloader version=0\r\n") + classLine +
         "\r\nversionH=3\r\nversionL=5\r\nplatform=15\r\nprint=19\r\ndate=01.02.2020 10:00:00\r\n"
         ":0400000001020304F2\r\n:00000001FF\r\n";
}

// The QFile closes as the function returns, so the content is on disk before the window opens the
// path. The file goes with `dir`, which must therefore outlive the run that uses it.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& content) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(content);
  return path;
}

}  // namespace

class UpdateControlTest : public QObject {
  Q_OBJECT

 private slots:
  void questionsBeforeUpdate_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("formatMemory");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("starts");
    // At level 0 the plain update asks about saving, but with mf:+ the clearing question takes its
    // place; the two are never asked together. The rows that ask nothing have the answer No, so an
    // unexpected question would also show as a run that did not start.
    QTest::newRow("level 0 asks to save, Yes") << 0 << false << true << kSaveQuestion << true;
    QTest::newRow("level 0 asks to save, No") << 0 << false << false << kSaveQuestion << false;
    QTest::newRow("level 1 asks nothing") << 1 << false << false << QString() << true;
    QTest::newRow("level 2 asks nothing") << 2 << false << false << QString() << true;
    QTest::newRow("mf:+ at level 0, No") << 0 << true << false << kClearQuestion << false;
    QTest::newRow("mf:+ at level 1, No") << 1 << true << false << kClearQuestion << false;
    QTest::newRow("mf:+ at level 2, Yes") << 2 << true << true << kClearQuestion << true;
  }

  void questionsBeforeUpdate() {
    QFETCH(int, level);
    QFETCH(bool, formatMemory);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(bool, starts);
    GuiFixture f;
    f.CreateAtLevel(level, formatMemory ? std::vector<std::string>{"mf:+"} : std::vector<std::string>{});
    // This line tells the two outcomes apart: a start replaces it with the start message, a
    // refusal leaves it in the report.
    f.report().Add(QStringLiteral("line of an earlier run"));
    f.user->defaultAnswer = answer;
    // Without the hold the worker could finish before IsRunning is checked. In the rows answered
    // No the script is not used.
    ScriptedWorkers::Queue(WorkerScript().Hold());

    f.click("btnProg");

    QCOMPARE(f.user->questions, question.isEmpty() ? std::vector<QString>{} : std::vector<QString>{question});
    QCOMPARE(f.main().IsRunning(), starts);
    QCOMPARE(static_cast<int>(ScriptedWorkers::Starts().size()), starts ? 1 : 0);
    if (starts) {
      QCOMPARE(f.reportTexts(), QStringList{QStringLiteral("Start at serial port \"COM5\"")});
      QCOMPARE(ScriptedWorkers::Starts()[0].port, std::string("COM5"));
      QCOMPARE(ScriptedWorkers::Starts()[0].cmd, 0);
      // -1 goes with a start by this button; a start from a loaded file has 0 here, as
      // fileStartsFromTheLoadedFile shows.
      QCOMPARE(ScriptedWorkers::Starts()[0].selectedImage, -1);
    } else {
      // A No leaves everything as it was: the report too.
      QCOMPARE(f.reportTexts(), QStringList{QStringLiteral("line of an earlier run")});
      // The status text is F with mf:+ and empty without it. A refused start must not put the
      // "Start at serial port" text there.
      QCOMPARE(f.main().StatusText(), formatMemory ? QStringLiteral("F") : QString());
    }
  }

  void runningStateLocksWhatTheWorkerUses() {
    GuiFixture f;
    f.CreateAtLevel(2);
    // COM7 is typed in and differs from the COM5 that an untouched fixture starts with, so a port
    // box that is reset after the run would be noticed below.
    f.child<QComboBox>("cbxPort")->setEditText(QStringLiteral("COM7"));
    ScriptedWorkers::Queue(WorkerScript().Hold());
    f.click("btnProg");
    QVERIFY(f.main().IsRunning());
    QVERIFY(!f.child<QPushButton>("btnProg")->isEnabled());
    // Close and Cancel change places by being hidden and shown, while the other locked controls
    // stay visible and are disabled.
    QVERIFY(f.child<QPushButton>("btnClose")->isHidden());
    QVERIFY(!f.child<QPushButton>("btnCancel")->isHidden());
    QVERIFY(!f.child<QComboBox>("cbxPort")->isEnabled());
    QVERIFY(!f.child<QPushButton>("btnFile")->isEnabled());
    QVERIFY(!f.child<QAction>("menInfoFile")->isEnabled());
    // The firmware overview and the read-info tick stay usable during a run.
    QVERIFY(f.child<QAction>("menInfoFirmware")->isEnabled());
    QVERIFY(f.child<QCheckBox>("chkReadInfoOnly")->isEnabled());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    ScriptedWorkers::Release();
    // The end of the run reaches the window through the event loop, which QTRY_VERIFY keeps
    // turning while it waits. A plain check right after Release could come too early.
    QTRY_VERIFY(!f.main().IsRunning());
    QVERIFY(f.child<QPushButton>("btnProg")->isEnabled());
    QVERIFY(f.child<QPushButton>("btnFile")->isEnabled());
    QVERIFY(f.child<QAction>("menInfoFile")->isEnabled());
    QVERIFY(!f.child<QPushButton>("btnClose")->isHidden());
    QVERIFY(f.child<QPushButton>("btnCancel")->isHidden());
    QVERIFY(f.child<QComboBox>("cbxPort")->isEnabled());
    // The next logger goes on the same port.
    QCOMPARE(f.child<QComboBox>("cbxPort")->currentText(), QStringLiteral("COM7"));
    // Override cursors form a stack in Qt. A null pointer here shows that the wait cursor was
    // taken off as often as it was put on.
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void startTakesThePortTextAndTheReadInfoTick() {
    GuiFixture f;
    f.CreateAtLevel(1);
    f.child<QComboBox>("cbxPort")->setEditText(QStringLiteral("/dev/ttyUSB3"));
    f.child<QCheckBox>("chkReadInfoOnly")->setChecked(true);
    // Stands for the flag left over from an earlier cancelled run. The start has to clear it
    // before the worker begins, because a worker that finds it set ends with kCancelled before it
    // writes anything.
    CancelRequested = true;
    ScriptedWorkers::Queue(WorkerScript().Hold());
    f.click("btnProg");
    const auto starts = ScriptedWorkers::Starts();
    QCOMPARE(starts.size(), size_t{1});
    QCOMPARE(starts[0].port, std::string("/dev/ttyUSB3"));
    QVERIFY(starts[0].readInfoOnly);
    QVERIFY(!starts[0].cancelRequested);
    QCOMPARE(f.main().StatusText(), QStringLiteral("Start at serial port \"/dev/ttyUSB3\""));
    QCOMPARE(f.child<QProgressBar>("ProgressBar1")->value(), 0);
  }

  void cancelSetsTheFlagAndTheWorkerEndsTheRun() {
    GuiFixture f;
    f.CreateAtLevel(1);
    ScriptedWorkers::Queue(WorkerScript().Hold().EndWith(err::kCancelled));
    f.click("btnProg");
    // The wait makes sure that Cancel falls in the middle of the run and not before the worker has
    // got going.
    QVERIFY(ScriptedWorkers::WaitUntilHeld(1));
    f.click("btnCancel");
    QVERIFY(CancelRequested.load());
    // Cancel itself changes nothing else: the run ends through the worker's notification.
    QVERIFY(f.main().IsRunning());
    QVERIFY(!f.child<QPushButton>("btnCancel")->isHidden());
    // Only now does the worker go on to its scripted end, kCancelled, which the window turns into
    // the one message box checked below.
    ScriptedWorkers::Release();
    QTRY_VERIFY(!f.main().IsRunning());
    QCOMPARE(f.user->messages.size(), size_t{1});
    QCOMPARE(f.user->messages[0].text, QStringLiteral("Process cancelled!"));
  }

  void fileDialogCancelledStartsNothing() {
    GuiFixture f;
    f.CreateAtLevel(2);
    f.report().Add(QStringLiteral("kept"));
    // No file is queued for the dialog, so it returns none, as when the user cancels it. The
    // dialog count proves that it was opened at all.
    f.click("btnFile");
    QCOMPARE(f.user->fileDialogs, 1);
    QVERIFY(f.user->questions.empty());
    QVERIFY(!f.main().IsRunning());
    QVERIFY(ScriptedWorkers::Starts().empty());
    QCOMPARE(f.reportTexts(), QStringList{QStringLiteral("kept")});
  }

  void fileStartsFromTheLoadedFile() {
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "good.fw", GoodFile());
    GuiFixture f;
    f.CreateAtLevel(2);
    f.user->files.push_back(path);
    f.user->defaultAnswer = false;  // "File" never asks; a question would stop it
    ScriptedWorkers::Queue(WorkerScript().Hold());
    f.click("btnFile");
    QVERIFY(f.user->questions.empty());
    QVERIFY(f.main().IsRunning());
    const auto starts = ScriptedWorkers::Starts();
    QCOMPARE(starts.size(), size_t{1});
    QCOMPARE(starts[0].selectedImage, 0);
    QCOMPARE(starts[0].loadedLines, size_t{2});
    // 5 is the versionL of GoodFile, so the header in use is the one read from this file.
    QCOMPARE(LoadedFileHeader.vek_verL, uint16_t{5});
  }

  void fileWithUnreadableHeaderStartsNoRun_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("missing");
    // The rows fail at different points: a value that does not parse, a header that ends after its
    // first line, and a path that was never created.
    QTest::newRow("class not a number") << GoodFile("class=abc") << false;
    QTest::newRow("header cut short") << QByteArray("bootloader=3\r\n") << false;
    QTest::newRow("file gone") << QByteArray() << true;
  }

  void fileWithUnreadableHeaderStartsNoRun() {
    QFETCH(QByteArray, content);
    QFETCH(bool, missing);
    QTemporaryDir dir;
    const QString path = missing ? dir.filePath(QStringLiteral("gone.fw")) : WriteFile(dir, "bad.fw", content);
    GuiFixture f;
    f.CreateAtLevel(2);
    f.report().Add(QStringLiteral("kept"));
    // Copied before the click, so that the last check can show that a failed read leaves no
    // half-filled header behind.
    const TBl3FileHeader before = LoadedFileHeader;
    f.user->files.push_back(path);
    f.click("btnFile");

    QVERIFY(!f.main().IsRunning());
    QVERIFY(ScriptedWorkers::Starts().empty());
    QCOMPARE(f.user->messages.size(), size_t{1});
    // The box says which file and what is wrong with it.
    QVERIFY2(f.user->messages[0].text.contains(QStringLiteral("bad.fw")) ||
                 f.user->messages[0].text.contains(QStringLiteral("gone.fw")),
             qPrintable(f.user->messages[0].text));
    QCOMPARE(f.user->messages[0].title, QStringLiteral("VEK720 Firmware Update v2017-10-25"));
    QCOMPARE(f.reportTexts(), QStringList{QStringLiteral("kept")});
    QVERIFY(LoadedFileHeader == before);
  }

  // The header the window checks, the header that chooses the image and the records that are
  // sent come from one read of the file, also when the window repeats the run by itself: a
  // file rewritten meanwhile cannot mix two versions into one update.
  void fileIsOpenedOnceForItsRun() {
#ifdef __linux__
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "good.fw", GoodFile());
    // Created after WriteFile, so that writing the file is not counted, and before the click, so
    // that the window's first open is.
    FileOpenCounter counter(QFile::encodeName(path).toStdString());
    QVERIFY(counter.Watching());
    GuiFixture f;
    f.CreateAtLevel(2);
    f.user->files.push_back(path);
    ScriptedWorkers::Queue(WorkerScript().Hold());
    f.click("btnFile");
    QVERIFY(f.main().IsRunning());
    // Queued before the error is posted, because the window answers that error by starting the run
    // again and the new worker needs its script.
    ScriptedWorkers::Queue(WorkerScript().Hold());
    // Posted in the worker's place while the first worker is still held. This gives two starts
    // from a single click, and the file must still have been opened only once.
    f.post(note::kError, err::kEchoMismatch);

    const auto starts = ScriptedWorkers::Starts();
    QCOMPARE(starts.size(), size_t{2});
    for (const WorkerStart& start : starts) {
      QCOMPARE(start.selectedImage, 0);
      QCOMPARE(start.loadedLines, size_t{2});
    }
    QCOMPARE(counter.Opens(), 1);
#else
    // Reports the test as skipped on other systems, where a silent pass would suggest that the
    // opens had been counted.
    QSKIP("counts opens through inotify");
#endif
  }

  void closeWhenIdleAsksNothing() {
    GuiFixture f;
    f.Create();
    // Shown first, since a window that was never visible would pass the last check without having
    // been closed.
    f.main().show();
    f.click("btnClose");
    QVERIFY(f.user->questions.empty());
    QVERIFY(!f.main().isVisible());
  }

  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("repeats");
    QTest::newRow("Return on Close") << QStringLiteral("btnClose") << int(Qt::Key_Return) << 0;
    QTest::newRow("keypad Enter on Close") << QStringLiteral("btnClose") << int(Qt::Key_Enter) << 0;
    QTest::newRow("Return on Update") << QStringLiteral("btnProg") << int(Qt::Key_Return) << 0;
    QTest::newRow("keypad Enter on Update") << QStringLiteral("btnProg") << int(Qt::Key_Enter) << 0;
    QTest::newRow("Return held on Update") << QStringLiteral("btnProg") << int(Qt::Key_Return) << 3;
  }

  // As on Windows: Enter presses the button that has the focus, once however long it is held,
  // on its release, as the space bar does.
  void enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, repeats);
    GuiFixture f;
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    f.user->defaultAnswer = false;
    auto* target = f.child<QPushButton>(qPrintable(button));
    target->setFocus();
    QVERIFY(target->hasFocus());
    const auto modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    if (repeats == 0) {
      QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    } else {
      QTest::keyPress(target, static_cast<Qt::Key>(key), modifiers);
      for (int i = 0; i < repeats; ++i) {
        QKeyEvent again(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), true);
        QApplication::sendEvent(target, &again);
        // Nothing is pressed before the key is let go.
        QVERIFY(f.user->questions.empty());
      }
      QTest::keyRelease(target, static_cast<Qt::Key>(key), modifiers);
    }
    if (button == QStringLiteral("btnClose")) {
      QVERIFY(!f.main().isVisible());
    } else {
      QCOMPARE(f.user->questions, std::vector<QString>{kSaveQuestion});
      QVERIFY(f.main().isVisible());
    }
  }

  // The program's own boxes take Enter on their focused button too: "No" of the question
  // before an update, not the box's default "Yes".
  void enterPressesTheFocusedButtonOfABox() {
    GuiFixture f;
    f.interaction = MakeQtUserInteraction();
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    ScriptedWorkers::Queue(WorkerScript().Hold());
    QString seen;
    QTimer::singleShot(0, [&seen] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen = box->text();
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() != QStringLiteral("No")) continue;
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
        return;
      }
      box->done(0);
    });
    QTest::keyClick(f.child<QPushButton>("btnProg"), Qt::Key_Return);
    QCOMPARE(seen, QString(kSaveQuestion).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(!f.main().IsRunning());
    QVERIFY(ScriptedWorkers::Starts().empty());
  }

  void closeDuringRun_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No keeps the run") << false;
    QTest::newRow("Yes closes") << true;
  }

  void closeDuringRun() {
    QFETCH(bool, answer);
    GuiFixture f;
    f.CreateAtLevel(1);
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    ScriptedWorkers::Queue(WorkerScript().Hold());
    f.click("btnProg");
    f.user->answers.push_back(answer);
    // QWidget::close returns false when the window refuses the close event, so its result has to
    // match the answer: No keeps the window, Yes lets it go.
    QCOMPARE(f.main().close(), answer);
    QCOMPARE(f.user->questions, std::vector<QString>{kCloseQuestion});
    QCOMPARE(f.main().isVisible(), !answer);
    // Holds in both rows: after Yes the window is hidden, but the worker goes on.
    QVERIFY(f.main().IsRunning());
    QCOMPARE(CancelRequested.load(), false);  // closing does not signal the worker
  }

  // Every run of the window leaves one entry, a repeat within it none of its own; a record
  // that cannot be written is said in the report and changes nothing else.
  void everyRunLeavesOneRecordEntry() {
    QTemporaryDir dir;
    GuiFixture f;
    f.recordPath = PathFromUtf8(dir.filePath(QStringLiteral("state/updates.jsonl")).toStdString());
    f.CreateAtLevel(1);
    f.child<QComboBox>("cbxPort")->setEditText(QStringLiteral("/dev/ttyUSB3"));
    ScriptedWorkers::Queue(WorkerScript().Select(kSourceEmbeddedImage).EndWith(err::kNoAnswer));
    ScriptedWorkers::Queue(WorkerScript()
                               .Select(kSourceEmbeddedImage)
                               .Post(note::kDeviceClass, 0xC802)
                               .Post(note::kUpdateStart, 0)
                               .Post(note::kDeviceClass, 26133));
    ScriptedWorkers::Queue(WorkerScript().PortFails());
    f.click("btnProg");
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), 20000);
    f.click("btnProg");
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), 20000);

    std::string why;
    const auto text = ReadRecordText(f.recordPath, why);
    QVERIFY2(text.has_value(), why.c_str());
    const RecordContents contents = ParseRecord(*text);
    QVERIFY(contents.skipped.empty());
    QCOMPARE(contents.objects.size(), size_t{2});
    const nlohmann::json& updated = contents.objects[0].object;
    QCOMPARE(updated["program"].get<std::string>(), std::string("vek720-firmware-update"));
    QCOMPARE(updated["port"].get<std::string>(), std::string("/dev/ttyUSB3"));
    QCOMPARE(updated["outcome"]["exit_status"].get<int>(), 0);
    QCOMPARE(updated["repeats"].get<int>(), 1);
    QCOMPARE(updated["logger_after"]["class"].get<int>(), 26133);
    QCOMPARE(updated["image"]["version"].get<std::string>(), std::string("3.26"));
    const nlohmann::json& notOpened = contents.objects[1].object;
    QCOMPARE(notOpened["outcome"]["exit_status"].get<int>(), 10);
    QCOMPARE(notOpened["outcome"]["word"].get<std::string>(), std::string("port-not-opened"));

    // A file where the record's folder should be.
    f.recordPath = PathFromUtf8(dir.filePath(QStringLiteral("state/updates.jsonl/updates.jsonl")).toStdString());
    f.click("btnProg");
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), 20000);
    // Told once, before the run's start line, and not again at its end.
    const QStringList report = f.reportTexts();
    QCOMPARE(report.filter(QStringLiteral("cannot be written")).size(), 1);
    QVERIFY2(report.first().startsWith(QStringLiteral("The update record ")) &&
                 report.first().endsWith(QStringLiteral("; the update goes on without it")),
             qPrintable(report.join(QStringLiteral(" | "))));
    QVERIFY(report.size() > 1 && report[1].startsWith(QStringLiteral("Start at serial port")));
    QCOMPARE(report.filter(QStringLiteral("was not written")).size(), 0);
    // The run itself ended as the worker said: its success box, no error box.
    QVERIFY(!f.user->messages.empty());
    QVERIFY(f.user->errors.empty());
  }

  // A run's entry is written when its final notification arrives, before the closing box,
  // which stands until the user dismisses it: the entry exists while the box is shown, and its
  // end is the run's, not the box's.
  void theRecordIsWrittenBeforeTheClosingBox() {
    QTemporaryDir dir;
    GuiFixture f;
    f.recordPath = PathFromUtf8(dir.filePath(QStringLiteral("state/updates.jsonl")).toStdString());
    f.CreateAtLevel(1);
    f.child<QComboBox>("cbxPort")->setEditText(QStringLiteral("/dev/ttyUSB3"));
    const struct {
      const char* run;
      WorkerScript script;
      int status;
      QString box;
    } cases[] = {
        {"updated", WorkerScript().Select(kSourceEmbeddedImage).Post(note::kUpdateStart, 0), 0,
         QStringLiteral("Update VEK720 V3.26 succesfully completed.")},
        {"no update", WorkerScript().Select(kSourceEmbeddedImage).EndWith(err::kNoUpdate), err::kNoUpdate,
         QStringLiteral("Aborted because no update is available for this logger!")},
        {"the port did not open", WorkerScript().PortFails(), err::kPortNotReady,
         QStringLiteral("Aborted because serial port \"/dev/ttyUSB3\" is not ready!")},
        // A box and nothing else: no report line or status comes before it.
        {"conversion error", WorkerScript().EndWith(err::kConversion), err::kConversion,
         QStringLiteral("Aborted because conversion error!")},
    };
    size_t runs = 0;
    for (const auto& c : cases) {
      const QByteArray trace = QByteArray("run: ") + c.run;
      std::optional<nlohmann::json> entryWhileShown;
      size_t entriesWhileShown = 0;
      f.user->whileBoxShown = [&](const FakeUser::Box&) {
        std::string why;
        const auto text = ReadRecordText(f.recordPath, why);
        if (!text) return;
        const RecordContents contents = ParseRecord(*text);
        entriesWhileShown = contents.objects.size();
        if (!contents.objects.empty()) entryWhileShown = contents.objects.back().object;
      };
      const size_t boxesBefore = f.user->messages.size();
      ScriptedWorkers::Queue(c.script);
      f.click("btnProg");
      QTRY_VERIFY2_WITH_TIMEOUT(!f.main().IsRunning(), trace.constData(), 20000);
      ++runs;
      QVERIFY2(f.user->messages.size() == boxesBefore + 1, trace.constData());
      QCOMPARE(f.user->messages.back().text, c.box);
      QVERIFY2(entryWhileShown.has_value(), trace.constData());
      QCOMPARE(entriesWhileShown, runs);
      QCOMPARE((*entryWhileShown)["outcome"]["exit_status"].get<int>(), c.status);
      QCOMPARE(QString::fromStdString((*entryWhileShown)["outcome"]["message"].get<std::string>()), c.box);
      // Written once: the box closed, the record holds the same entries.
      std::string why;
      const auto after = ReadRecordText(f.recordPath, why);
      QVERIFY2(after.has_value(), why.c_str());
      QCOMPARE(ParseRecord(*after).objects.size(), runs);
    }
  }

  // A port that cannot be opened: the box keeps its text and says on a line below it why and
  // what to do, as vek720-update does; the report and the record entry carry the same. An
  // adapter's name that picks no port says what it looked for.
  void aPortThatDoesNotOpenIsToldWithItsCauseAndFix() {
    const struct {
      const char* port;
      bool worker;  // one is started: a device name is opened as it is
      const char* hint;
    } cases[] = {
        {"/dev/ttyVEK-NO-SUCH-PORT", true, "there is no device \"/dev/ttyVEK-NO-SUCH-PORT\""},
        {"serial:NOSUCH", false, "the adapter with the serial number \"NOSUCH\" is not plugged in"},
    };
    for (const auto& c : cases) {
      const QByteArray trace = QByteArray("port: ") + c.port;
      QTemporaryDir dir;
      GuiFixture f;
      f.recordPath = PathFromUtf8(dir.filePath(QStringLiteral("state/updates.jsonl")).toStdString());
      f.CreateAtLevel(1);
      f.child<QComboBox>("cbxPort")->setEditText(QString::fromLatin1(c.port));
      ScriptedWorkers::Queue(WorkerScript().OpensForReal());
      f.click("btnProg");
      QTRY_VERIFY2_WITH_TIMEOUT(!f.main().IsRunning(), trace.constData(), 20000);
      QCOMPARE(ScriptedWorkers::Starts().size(), size_t{c.worker ? 1u : 0u});

      const QString notReady = QStringLiteral("Aborted because serial port \"%1\" is not ready!").arg(c.port);
      QCOMPARE(f.user->messages.size(), size_t{1});
      const QStringList boxLines = f.user->messages[0].text.split(QStringLiteral("\r\n"));
      QCOMPARE(boxLines.size(), 2);
      QCOMPARE(boxLines[0], notReady);
      QVERIFY2(boxLines[1].contains(QString::fromLatin1(c.hint)), qPrintable(boxLines[1]));
      // The report: the text, then the same cause and fix.
      const QStringList report = f.reportTexts();
      QVERIFY(report.size() >= 2);
      QCOMPARE(report[report.size() - 2], notReady);
      QCOMPARE(report.last(), boxLines[1]);
      QCOMPARE(f.main().StatusText(), notReady);

      std::string why;
      const auto text = ReadRecordText(f.recordPath, why);
      QVERIFY2(text.has_value(), why.c_str());
      const RecordContents contents = ParseRecord(*text);
      QCOMPARE(contents.objects.size(), size_t{1});
      const nlohmann::json& entry = contents.objects[0].object;
      QCOMPARE(entry["outcome"]["cause"].get<std::string>(), std::string("no-such-device"));
      QCOMPARE(QString::fromStdString(entry["outcome"]["hint"].get<std::string>()), boxLines[1]);
      QCOMPARE(entry["port"].get<std::string>(), std::string(c.port));
    }
  }

  // A port another program holds: the box, the report and the record name the holder and its
  // pid, as vek720-update does. This test process holds it, as a terminal program would.
  void aBusyPortIsToldWithItsHolder() {
#ifdef __linux__
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    char name[128];
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0);
    const auto holder = OpenPort(name, kLoggerBaud);
    QVERIFY(holder != nullptr);

    QTemporaryDir dir;
    GuiFixture f;
    f.recordPath = PathFromUtf8(dir.filePath(QStringLiteral("updates.jsonl")).toStdString());
    f.CreateAtLevel(1);
    f.child<QComboBox>("cbxPort")->setEditText(QString::fromLatin1(name));
    ScriptedWorkers::Queue(WorkerScript().OpensForReal());
    f.click("btnProg");
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), 20000);

    QCOMPARE(f.user->messages.size(), size_t{1});
    const QStringList boxLines = f.user->messages[0].text.split(QStringLiteral("\r\n"));
    QCOMPARE(boxLines.size(), 2);
    QCOMPARE(boxLines[0], QStringLiteral("Aborted because serial port \"%1\" is not ready!").arg(name));
    const QString busy = QStringLiteral("\"%1\" is busy: another program holds it").arg(name);
    QVERIFY2(boxLines[1].startsWith(busy), qPrintable(boxLines[1]));
    const QString self = QStringLiteral("(pid %1)").arg(::getpid());
    QVERIFY2(boxLines[1].contains(self), qPrintable(boxLines[1]));
    QCOMPARE(f.reportTexts().last(), boxLines[1]);

    std::string why;
    const auto text = ReadRecordText(f.recordPath, why);
    QVERIFY2(text.has_value(), why.c_str());
    const RecordContents contents = ParseRecord(*text);
    QCOMPARE(contents.objects.size(), size_t{1});
    QCOMPARE(contents.objects[0].object["outcome"]["cause"].get<std::string>(), std::string("busy"));
    QCOMPARE(QString::fromStdString(contents.objects[0].object["outcome"]["hint"].get<std::string>()), boxLines[1]);
    ::close(master);
#else
    QSKIP("holds a pseudo-terminal");
#endif
  }

  // A port named by its adapter's serial number is looked for again at every attempt: after
  // the adapter came back under another name, the repeat opens that one. A window that
  // resolved the name once, at the click, would open the old port again.
  void anAdapterNameFollowsTheAdapterToItsNewPort() {
    QTemporaryDir dir;
    GuiFixture f;
    f.recordPath = PathFromUtf8(dir.filePath(QStringLiteral("updates.jsonl")).toStdString());
    f.ports = {{"\\Device\\VCP0", "/dev/ttyUSB0"}, {"\\Device\\VCP1", "/dev/ttyUSB1"}};
    std::string pluggedAt = "/dev/ttyUSB0";
    const AdapterIdentity adapter{"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", "pci-0000:00:14.0-usb-0:1:1.0-port0"};
    f.adapterOf = [&](const std::string& port) { return port == pluggedAt ? adapter : AdapterIdentity{}; };
    f.CreateAtLevel(1);
    f.child<QComboBox>("cbxPort")->setEditText(QStringLiteral("serial:vekft0001"));
    // The first attempt loses the logger (the cable pulled); the adapter comes back as ttyUSB1.
    ScriptedWorkers::Queue(WorkerScript().EndWith(err::kNoAnswer));
    ScriptedWorkers::Queue(WorkerScript().Select(kSourceEmbeddedImage));
    f.click("btnProg");
    QCOMPARE(ScriptedWorkers::Starts().size(), size_t{1});
    pluggedAt = "/dev/ttyUSB1";
    QTRY_VERIFY_WITH_TIMEOUT(!f.main().IsRunning(), 20000);

    const auto starts = ScriptedWorkers::Starts();
    QCOMPARE(starts.size(), size_t{2});
    QCOMPARE(starts[0].port, std::string("/dev/ttyUSB0"));
    QCOMPARE(starts[1].port, std::string("/dev/ttyUSB1"));
    QCOMPARE(f.user->messages.size(), size_t{1});
    QCOMPARE(f.user->messages[0].text, QStringLiteral("Update VEK720 V3.26 succesfully completed."));
    // The field keeps the name the user gave, for the next logger.
    QCOMPARE(f.child<QComboBox>("cbxPort")->currentText(), QStringLiteral("serial:vekft0001"));

    std::string why;
    const auto text = ReadRecordText(f.recordPath, why);
    QVERIFY2(text.has_value(), why.c_str());
    const RecordContents contents = ParseRecord(*text);
    QCOMPARE(contents.objects.size(), size_t{1});
    const nlohmann::json& entry = contents.objects[0].object;
    QCOMPARE(entry["port"].get<std::string>(), std::string("serial:vekft0001"));
    QCOMPARE(entry["adapter"]["serial_number"].get<std::string>(), std::string("VEKFT0001"));
    QCOMPARE(entry["repeats"].get<int>(), 1);
    QVERIFY2(f.reportTexts().filter(QStringLiteral("serial:vekft0001 = /dev/ttyUSB1")).size() == 1,
             qPrintable(f.reportTexts().join(QStringLiteral(" | "))));
  }

  // The user closed during a run and the window is gone while the worker still runs and
  // posts: nothing may reach the freed window.
  void workerOutlivesTheWindow() {
    GuiFixture f;
    f.CreateAtLevel(1);
    ScriptedWorkers::Queue(WorkerScript().Post(note::kProgress, 1).Hold().EndWith(err::kNoImage));
    f.click("btnProg");
    QVERIFY(f.main().IsRunning());
    // Frees the windows while the worker is held, so that its remaining notifications come when
    // their receiver is gone.
    f.forms.reset();
    ScriptedWorkers::Release();
    // Waits for the worker threads themselves, since there is no window left to tell when the run
    // is over.
    QVERIFY(TCommThread::WaitUntilNoneLive(std::chrono::seconds(20)));
    // Lets events still in the queue be delivered inside this test. There is nothing to compare
    // afterwards: the test passes when none of them touches the freed window.
    GuiFixture::settle();
  }
};

// Creates the QApplication before the first slot runs; widgets cannot be built without one.
QTEST_MAIN(UpdateControlTest)
#include "update_control_test.moc"
