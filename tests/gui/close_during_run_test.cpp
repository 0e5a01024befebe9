// Closing the program during an update with Yes ends the process cleanly, whatever the
// worker is doing: the helper program plays the user; here its end is judged.
#include <QProcess>
#include <QTest>

#include "process/build_paths.h"

namespace {
// The helper ends in a fraction of a second; only a hang reaches this.
constexpr int kHelperLimitMs = 60000;
}  // namespace

class CloseDuringRunTest : public QObject {
  Q_OBJECT

 private slots:
  void yesEndsTheProgramWhileTheWorkerRuns() {
    QProcess helper;
    helper.start(QString::fromUtf8(vek::build_paths::kCloseDuringRun), QStringList{});
    QVERIFY(helper.waitForStarted());
    QVERIFY2(helper.waitForFinished(kHelperLimitMs), "the program did not end");
    const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains(QStringLiteral("closed")), qPrintable(out + err));
    QCOMPARE(helper.exitCode(), 0);
    QVERIFY2(!err.contains(QStringLiteral("Sanitizer")), qPrintable(err));
  }
};

QTEST_GUILESS_MAIN(CloseDuringRunTest)
#include "close_during_run_test.moc"
