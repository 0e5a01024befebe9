// The "Info" menu's overview and the report window as the main window uses them.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "firmware/catalogue.h"
#include "support/gui_fixture.h"

using namespace vek;
using namespace vek::test;

namespace {

// Filled by the timer of CloseOverviewWhenShown. A `seen` that is still false after the menu
// action means the overview never became visible.
struct Shown {
  bool seen = false;
  QRect frame;
  QStringList firstColumn;
};

// Closes the overview once it shows, noting where it was and what it listed.
void CloseOverviewWhenShown(TfrmInfo& overview, Shown& shown) {
  // The overview is modal, so the menu action returns only after it has closed. The timer must
  // therefore run before the action is triggered, and its ticks arrive inside the modal loop. If
  // the overview never shows, the timer ticks on until its parent goes. Those ticks return at the
  // visibility check and do not touch `shown`, which the tests destroy before the fixture.
  auto* timer = new QTimer(&overview);
  QObject::connect(timer, &QTimer::timeout, &overview, [&overview, &shown, timer] {
    if (!overview.isVisible()) return;
    shown.seen = true;
    shown.frame = overview.frameGeometry();
    for (int i = 0; i < overview.ListView1->topLevelItemCount(); ++i)
      shown.firstColumn << overview.ListView1->topLevelItem(i)->text(0);
    // Stopped before the click, so no further tick can read the closing form. The timer is inside
    // its own signal here, hence deleteLater instead of delete.
    timer->stop();
    timer->deleteLater();
    overview.Button1->click();
  });
  timer->start(10);
}

// Puts the loaded file's header back as it was and clears the chosen image to -1, whatever it was
// before. Tests declare it ahead of the fixture, so it is destroyed last, after the workers have
// ended.
struct CatalogueGuard {
  TBl3FileHeader header = LoadedFileHeader;
  ~CatalogueGuard() {
    LoadedFileHeader = header;
    SelectedImage = -1;
  }
};

}  // namespace

// Each slot builds its own GuiFixture, and the slots that choose a file also hold a
// CatalogueGuard.
class OverviewAndReportTest : public QObject {
  Q_OBJECT

 private slots:
  void firmwareOpensOverTheMainWindow() {
    GuiFixture f;
    f.CreateAtLevel(2);
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    // Moved away from where the window system put it, so that equal corners below show that the
    // overview follows the main window.
    f.main().move(40, 60);
    Shown shown;
    CloseOverviewWhenShown(f.overview(), shown);
    f.child<QAction>("menInfoFirmware")->trigger();
    QVERIFY(shown.seen);
    QCOMPARE(shown.frame.topLeft(), f.main().frameGeometry().topLeft());
    QCOMPARE(shown.frame.height(), f.main().frameGeometry().height());
    QCOMPARE(shown.firstColumn, QStringList{"VEK720"});
  }

  // Names a user can choose that the system's narrow calls cannot all open: outside the
  // ANSI code page of a Western-European Windows, and longer than MAX_PATH (260) in all.
  void fileVersionShowsTheFileFirst_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QString() << QStringLiteral("v.fw");
    QTest::newRow("outside the ANSI code page") << QString() << QStringLiteral("\u0141\u00f3d\u017a.fw");
    // The step has 53 characters, so six of them with five slashes make 323. The path is over 260
    // while each single folder name stays well within what file systems accept.
    const QString step = QStringLiteral("firmware-files-kept-for-the-service-technicians-bench");
    QTest::newRow("path over 260 characters")
        << QStringList(6, step).join(QLatin1Char('/')) << QStringLiteral("v.fw");
  }

  void fileVersionShowsTheFileFirst() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    CatalogueGuard guard;
    QTemporaryDir dir;
    // mkpath refuses an empty name, so "." stands for the temporary folder itself.
    QVERIFY(QDir(dir.path()).mkpath(folder.isEmpty() ? QStringLiteral(".") : folder));
    const QString path = QDir(dir.filePath(folder)).filePath(name);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.write("bootloader=3\r\nbootloader version=0\r\nclass=26151\r\nversionH=3\r\nversionL=5\r\n"
               "platform=15\r\nprint=19\r\ndate=x\r\n:00000001FF\r\n");
    // Closing flushes the buffered text, so that the program reads the whole file when it opens it
    // by name.
    file.close();
    GuiFixture f;
    f.CreateAtLevel(2);
    f.user->files.push_back(path);
    Shown shown;
    CloseOverviewWhenShown(f.overview(), shown);
    f.child<QAction>("menInfoFile")->trigger();
    // The message argument may be evaluated even when the check passes, so it must not index an
    // empty vector.
    QVERIFY2(f.user->errors.empty(), qPrintable(f.user->errors.empty() ? QString() : f.user->errors[0].text));
    QVERIFY(shown.seen);
    QCOMPARE(SelectedImage.load(), 0);
    QCOMPARE(shown.firstColumn, (QStringList{"VEK284", "VEK720"}));
  }

  void fileVersionStopsWithoutAnOverview_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<bool>("errorBox");
    QTest::addColumn<QString>("name");
    const QString bad = QStringLiteral("bad.fw");
    // Cancelling and a missing file both end quietly; only a file whose class cannot be read
    // brings up an error box.
    QTest::newRow("dialog cancelled") << true << false << false << bad;
    QTest::newRow("file missing") << false << true << false << bad;
    QTest::newRow("class not a number") << false << false << true << bad;
    // The box names the file as the user knows it, not in some other encoding.
    QTest::newRow("class not a number, name outside the ANSI code page")
        << false << false << true << QStringLiteral("b\u0142\u0119dny.fw");
  }

  void fileVersionStopsWithoutAnOverview() {
    QFETCH(bool, cancel);
    QFETCH(bool, missing);
    QFETCH(bool, errorBox);
    QFETCH(QString, name);
    CatalogueGuard guard;
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!missing) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("bootloader=3\r\nbootloader version=0\r\nclass=abc\r\n");
    }
    GuiFixture f;
    f.CreateAtLevel(2);
    // Set after the fixture, whose constructor resets it to -1. The value 1 differs from that and
    // from the 0 that a successful load leaves, so finding 1 afterwards shows the choice was not
    // touched.
    SelectedImage = 1;
    // With nothing queued, the fake file dialog returns no file, which is the cancelled case.
    if (!cancel) f.user->files.push_back(path);
    Shown shown;
    CloseOverviewWhenShown(f.overview(), shown);
    f.child<QAction>("menInfoFile")->trigger();  // a shown overview would be modal and close here
    QVERIFY(!shown.seen);
    QCOMPARE(SelectedImage.load(), 1);
    QCOMPARE(f.user->errors.size(), size_t{errorBox ? 1u : 0u});
    if (errorBox) QVERIFY2(f.user->errors[0].text.contains(name), qPrintable(f.user->errors[0].text));
    QVERIFY(f.user->messages.empty());
  }

  void reportDocksAndFollowsTheMainWindow() {
    GuiFixture f;
    f.CreateAtLevel(1);
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    QVERIFY(f.report().isVisible());
    // QRect::bottom() is top + height - 1, so the first free row is one further down. A main
    // window at top 60 with height 400 has bottom 459, and the docked report starts at 460.
    const auto docked = [&] {
      return f.report().frameGeometry().left() == f.main().frameGeometry().left() &&
             f.report().frameGeometry().top() == f.main().frameGeometry().bottom() + 1;
    };
    // The window system may apply moves later, so the position is retried instead of compared
    // once.
    QTRY_VERIFY(docked());
    QCOMPARE(f.report().frameGeometry().width(), f.main().frameGeometry().width());
    f.main().move(f.main().x() + 37, f.main().y() - 21);
    QTRY_VERIFY(docked());
  }

  void reportTakesEveryLineAtEveryLevel() {
    GuiFixture f;
    f.CreateAtLevel(0);
    QVERIFY(!f.report().isVisible());
    // Queued before the click, because a worker takes its script when it is created. Post 20 gives
    // the class line, and the thrown 47 gives the closing line about the update.
    ScriptedWorkers::Queue(WorkerScript().Post(20, 26133).EndWith(47));
    f.click("btnProg");
    QTRY_VERIFY(!f.main().IsRunning());
    QCOMPARE(f.reportTexts(), (QStringList{"Start at serial port \"COM5\"", "Class 26133 [VEK720]",
                                           "There is no update available or the logger has another update ID!"}));
    QVERIFY(!f.report().isVisible());
    // Time stamps: hh-nn-ss -> text.
    for (const QString& line : f.report().Lines())
      QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d -> ")).match(line).hasMatch(), qPrintable(line));
    // A new "Update" starts with an empty report.
    ScriptedWorkers::Queue(WorkerScript().Hold());
    // This worker holds without posting, so the start line is all the report can contain. The
    // fixture's destructor releases it.
    f.click("btnProg");
    QCOMPARE(f.reportTexts(), QStringList{"Start at serial port \"COM5\""});
  }
};

QTEST_MAIN(OverviewAndReportTest)
#include "overview_and_report_test.moc"
