// The report window: its line format, its life at each expert level, and how it docks under
// the main window and follows it.
#include <QEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "link/run_options.h"
#include "ui/design_units.h"
#include "ui/report_window.h"

namespace vek {

namespace {

// Counts the move events a widget receives.
class MoveCounter : public QObject {
 public:
  int moves = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Move) ++moves;
    return QObject::eventFilter(watched, event);
  }
};

// The main window as the report window sees it: a top-level window with a place and a size.
class MainWindowStandIn : public QWidget {
 public:
  MainWindowStandIn() {
    setGeometry(120, 80, 355, 176);
    show();
  }
};

QRect OuterFrame(const QWidget& window) { return window.frameGeometry(); }

}  // namespace

class ReportWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { savedLevel_ = ExpertLevel.load(); }
  void cleanup() { ExpertLevel = savedLevel_; }

  void lineIsStampedWithTheTimeOfDay_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("morning") << QTime(9, 5, 3) << "Start" << "09-05-03 -> Start";
    QTest::newRow("afternoon, 24 hours") << QTime(13, 7, 9) << "x" << "13-07-09 -> x";
    QTest::newRow("last second of the day") << QTime(23, 59, 59) << "a b" << "23-59-59 -> a b";
    QTest::newRow("midnight, empty text") << QTime(0, 0, 0) << "" << "00-00-00 -> ";
    QTest::newRow("text keeps its quotes") << QTime(10, 11, 12) << "Start at serial port \"COM5\""
                                           << "10-11-12 -> Start at serial port \"COM5\"";
  }
  void lineIsStampedWithTheTimeOfDay() {
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QFETCH(QString, line);
    TfrmProtocol report;
    report.SetClock([time] { return time; });
    report.Add(text);
    QCOMPARE(report.Lines(), QStringList{line});
  }

  void withoutATestClockTheLocalTimeStampsTheLine() {
    TfrmProtocol report;
    const QTime before = QTime::currentTime();
    report.Add("now");
    const QTime after = QTime::currentTime();
    const QString stamp = report.Lines().value(0).left(8);
    const QTime stamped = QTime::fromString(stamp, "hh-mm-ss");
    QVERIFY2(stamped.isValid(), qPrintable(stamp));
    // Around midnight the day may turn between the readings; then only the form is checked.
    if (before <= after) {
      QVERIFY(stamped >= QTime(before.hour(), before.minute(), before.second()));
      QVERIFY(stamped <= after);
    }
  }

  void linesAccumulateInOrderAndClearEmpties() {
    TfrmProtocol report;
    int second = 0;
    report.SetClock([&second] { return QTime(8, 0, second++); });
    report.Add("first");
    report.Add("second");
    report.Add("third");
    QCOMPARE(report.Lines(), (QStringList{"08-00-00 -> first", "08-00-01 -> second", "08-00-02 -> third"}));
    report.Clear();
    QVERIFY(report.Lines().isEmpty());
    QVERIFY(report.Memo1->toPlainText().isEmpty());
    report.Add("after");
    QCOMPARE(report.Lines(), QStringList{"08-00-03 -> after"});
  }

  void newestLineIsInView() {
    ExpertLevel = 1;
    MainWindowStandIn main;
    TfrmProtocol report;
    report.FormCreate(main);
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    for (int i = 0; i < 200; ++i) report.Add(QString("line %1").arg(i));
    QCoreApplication::processEvents();
    QScrollBar* bar = report.Memo1->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // The user has looked at the top of the log and left the caret there.
    report.Memo1->moveCursor(QTextCursor::Start);
    bar->setValue(0);
    QCoreApplication::processEvents();

    report.Add("newest");
    QCoreApplication::processEvents();
    QVERIFY(report.Memo1->textCursor().atEnd());
    QVERIFY(report.Memo1->viewport()->rect().contains(report.Memo1->cursorRect()));
    QVERIFY(bar->value() > 0);
  }

  // The report is kept at every level; only the internal mode shows it.
  void shownOnlyInTheInternalMode_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("visible");
    QTest::newRow("normal user") << 0 << false;
    QTest::newRow("internal") << 1 << true;
    QTest::newRow("internal with files") << 2 << true;
  }
  void shownOnlyInTheInternalMode() {
    QFETCH(int, level);
    QFETCH(bool, visible);
    ExpertLevel = level;
    MainWindowStandIn main;
    TfrmProtocol report;
    report.Add("from before creation");
    report.FormCreate(main);
    QVERIFY(report.Lines().isEmpty());
    QCOMPARE(report.isVisible(), visible);
    report.Add("Start");
    QCOMPARE(report.Lines().size(), 1);
    QVERIFY(report.Lines().first().endsWith(" -> Start"));
    QCOMPARE(report.isVisible(), visible);
  }

  void formCreateDocksUnderTheMainWindow() {
    ExpertLevel = 1;
    MainWindowStandIn main;
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TfrmProtocol report;
    report.FormCreate(main);
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    const QRect mainFrame = OuterFrame(main);
    const QRect frame = OuterFrame(report);
    QCOMPARE(frame.left(), mainFrame.left());
    QCOMPARE(frame.top(), mainFrame.top() + mainFrame.height());
    QCOMPARE(frame.width(), mainFrame.width());
    QCOMPARE(frame.height(), DesignToPixels(186, 96));
  }

  void followsTheMainWindowButKeepsItsWidth() {
    ExpertLevel = 1;
    MainWindowStandIn main;
    TfrmProtocol report;
    report.FormCreate(main);
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    const int width = report.frameGeometry().width();

    main.setGeometry(400, 30, 500, 250);
    QCoreApplication::processEvents();
    report.FollowMainWindow(main);
    QCoreApplication::processEvents();
    const QRect mainFrame = OuterFrame(main);
    QCOMPARE(OuterFrame(report).topLeft(), QPoint(mainFrame.left(), mainFrame.top() + mainFrame.height()));
    QCOMPARE(report.frameGeometry().width(), width);
  }

  // A move that finds the window already in place leaves it alone; the same counter sees the
  // move that is needed.
  void alreadyInPlaceMeansNoMove() {
    ExpertLevel = 1;
    MainWindowStandIn main;
    TfrmProtocol report;
    report.FormCreate(main);
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    QCoreApplication::processEvents();
    MoveCounter counter;
    report.installEventFilter(&counter);
    const QRect before = report.frameGeometry();

    report.FollowMainWindow(main);
    QCoreApplication::processEvents();
    QCOMPARE(counter.moves, 0);
    QCOMPARE(report.frameGeometry(), before);

    main.move(main.x() + 40, main.y());
    QCoreApplication::processEvents();
    report.FollowMainWindow(main);
    QTRY_VERIFY(counter.moves > 0);
    QCOMPARE(report.frameGeometry().left(), main.frameGeometry().left());
  }

  // A window the user drags away stays there until the main window moves next.
  void ownMovesAreNotUndone() {
    ExpertLevel = 1;
    MainWindowStandIn main;
    TfrmProtocol report;
    report.FormCreate(main);
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    report.move(10, 10);
    QCoreApplication::processEvents();
    QCOMPARE(report.frameGeometry().topLeft(), QPoint(10, 10));
    report.FollowMainWindow(main);
    QCOMPARE(report.frameGeometry().top(), main.frameGeometry().top() + main.frameGeometry().height());
    QCOMPARE(report.frameGeometry().left(), main.frameGeometry().left());
  }

  // The log stays on screen as long as the program runs: a title bar, but no close button.
  void hasNoCloseButton() {
    TfrmProtocol report;
    const Qt::WindowFlags flags = report.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QCOMPARE(report.windowTitle(), QString("Report"));
  }

  // The user reads the log but cannot type into it.
  void userCannotEditTheLog() {
    TfrmProtocol report;
    report.SetClock([] { return QTime(7, 0, 0); });
    report.Add("kept");
    report.Memo1->setFocus();
    QTest::keyClicks(report.Memo1, "typed");
    QTest::keyClick(report.Memo1, Qt::Key_Return);
    QCOMPARE(report.Lines(), QStringList{"07-00-00 -> kept"});
  }

 private:
  int savedLevel_ = 0;
};

}  // namespace vek

QTEST_MAIN(vek::ReportWindowTest)
#include "ui_report_window_test.moc"
