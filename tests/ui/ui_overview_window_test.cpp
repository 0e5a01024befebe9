// The firmware overview: which rows it lists for the selected source, how it sizes its
// columns and places itself, and that "OK" ends it.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"
#include "ui/overview_window.h"

namespace vek {

namespace {

// Cells in column order: Firmware, Version, Platform, Print, Date, BL. The minor version takes two
// digits (3 and 26 give "3.26", 3 and 5 would give "3.05"), while the bootloader's is not padded,
// hence "3.0".
const QStringList kEmbeddedRow{"VEK720", "3.26", "F5438 WD", "A10", "25.10.2017 17:08:24", "3.0"};

// A row that does not exist gives an empty list, so a missing row fails the caller's comparison
// instead of dereferencing null.
QStringList RowTexts(const QTreeWidget& list, int row) {
  QStringList texts;
  const QTreeWidgetItem* item = list.topLevelItem(row);
  if (item == nullptr) return texts;
  for (int column = 0; column < list.columnCount(); ++column) texts << item->text(column);
  return texts;
}

int SumOfColumnWidths(const QTreeWidget& list) {
  int sum = 0;
  for (int column = 0; column < list.columnCount(); ++column) sum += list.columnWidth(column);
  return sum;
}

}  // namespace

// Fill takes its rows from two globals, SelectedImage and LoadedFileHeader, so a test sets both
// before it calls Fill. Source 0 puts the loaded header in row 0 and moves the embedded image to
// row 1; with -1 or 1 the embedded image stands alone in row 0.
class OverviewWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test starts with no source chosen and no file loaded, and leaves the catalogue as
  // it found it.
  void init() {
    // The old values are copied before the reset below; in the other order cleanup would restore
    // the reset values.
    savedSelected_ = SelectedImage.load();
    savedHeader_ = LoadedFileHeader;
    SelectedImage = -1;
    LoadedFileHeader = TBl3FileHeader{};
  }
  // Qt Test runs this after each data row, also when a check failed and left the test function
  // early, so a failure cannot carry its globals into the next test.
  void cleanup() {
    SelectedImage = savedSelected_;
    LoadedFileHeader = savedHeader_;
  }

  // Other tests address columns by number, such as 1 for the version, 4 for the date and 5 for the
  // bootloader, so a changed order here breaks them too.
  void columnsAreTheOverviewsColumns() {
    TfrmInfo info;
    QCOMPARE(info.ListView1->columnCount(), 6);
    const QTreeWidgetItem* header = info.ListView1->headerItem();
    QCOMPARE((QStringList{header->text(0), header->text(1), header->text(2), header->text(3), header->text(4),
                          header->text(5)}),
             (QStringList{"Firmware", "Version", "Platform", "Print", "Date", "BL"}));
    QCOMPARE(info.windowTitle(), QString("Overview"));
    QCOMPARE(info.Button1->text(), QString("OK"));
  }

  void withoutALoadedFileOnlyTheEmbeddedImageIsListed_data() {
    QTest::addColumn<int>("selected");
    QTest::newRow("none chosen") << -1;
    QTest::newRow("embedded image") << 1;
  }
  void withoutALoadedFileOnlyTheEmbeddedImageIsListed() {
    QFETCH(int, selected);
    SelectedImage = selected;
    LoadedFileHeader.vek_class = 26133;  // a header lying around is not shown unless selected
    TfrmInfo info;
    // The arguments are left, top, offered width and height. An offered width of 0 does no harm,
    // because the columns decide the width.
    info.Fill(0, 0, 0, 300);
    QCOMPARE(info.ListView1->topLevelItemCount(), 1);
    QCOMPARE(RowTexts(*info.ListView1, 0), kEmbeddedRow);
  }

  // "File version": the header of a chosen file is read and the file becomes source 0.
  void aLoadedFileIsListedFirst() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("other.fw");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("bootloader=4\r\nbootloader version=7\r\nclass=26133\r\nversionH=3\r\nversionL=5\r\n"
               "platform=14\r\nprint=18\r\ndate=01.02.2019 10:00:00\r\n:00000001FF\r\n");
    // Closing flushes the buffered text; the reader opens the file by its path and could otherwise
    // find it empty or cut short.
    file.close();
    ReadFirmwareFileHeader(path.toStdString());
    // The test selects source 0 itself after reading the header; without this line only the
    // embedded row would be listed.
    SelectedImage = 0;

    TfrmInfo info;
    info.Fill(0, 0, 0, 300);
    QCOMPARE(info.ListView1->topLevelItemCount(), 2);
    const QStringList fileRow = RowTexts(*info.ListView1, 0);
    // value() yields an empty string for a missing cell, so a short row fails the comparison
    // rather than an index assertion.
    QCOMPARE(fileRow.value(0), QString("VEK720"));
    QCOMPARE(fileRow.value(1), QString("3.05"));
    QCOMPARE(fileRow.value(4), QString("01.02.2019 10:00:00"));
    // The two halves of this cell come from separate header lines: "bootloader version=7" arrives
    // as 7, whereas "bootloader=4" is listed as 65535.
    QCOMPARE(fileRow.value(5), QString("65535.7"));
    QCOMPARE(RowTexts(*info.ListView1, 1), kEmbeddedRow);
  }

  // Class, platform and print are looked up and fall back to "?". Version, date and bootloader are
  // shown as they are, so zeros give "0.00" and an empty date stays empty.
  void codesOutsideTheTablesShowAsQuestionMarks() {
    LoadedFileHeader = TBl3FileHeader{.vek_class = 0xFFFF,
                                      .vek_verH = 0,
                                      .vek_verL = 0,
                                      .vek_platform = 9999,
                                      .vek_print = 9999,
                                      .vek_date = "",
                                      .vek_bl = 2,
                                      .vek_bl_ver = 1};
    SelectedImage = 0;
    TfrmInfo info;
    info.Fill(0, 0, 0, 300);
    QCOMPARE(RowTexts(*info.ListView1, 0), (QStringList{"?", "0.00", "?", "?", "", "2.1"}));
  }

  // Rows are rebuilt on every showing, never added to the previous ones.
  void everyShowingStartsAfresh() {
    // One window serves both showings. Were rows appended, the second Fill would leave three rows,
    // two old and one new, instead of one.
    TfrmInfo info;
    SelectedImage = 0;
    LoadedFileHeader.vek_class = 26133;
    info.Fill(0, 0, 0, 300);
    QCOMPARE(info.ListView1->topLevelItemCount(), 2);
    SelectedImage = -1;
    info.Fill(0, 0, 0, 300);
    QCOMPARE(info.ListView1->topLevelItemCount(), 1);
    QCOMPARE(RowTexts(*info.ListView1, 0), kEmbeddedRow);
  }

  // Each column shows its header and every cell uncut; the window is just as wide as the
  // columns plus 30, wherever it is opened and whatever width it is offered.
  void widthFollowsTheColumns_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("offeredWidth");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("selected");
    // The offered widths, 532 here and 10 below, differ widely so that neither can pass for the
    // width computed from the columns.
    QTest::newRow("embedded only") << 120 << 80 << 532 << 240 << -1;
    QTest::newRow("with a file") << 300 << 10 << 10 << 400 << 0;
  }
  void widthFollowsTheColumns() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, offeredWidth);
    QFETCH(int, height);
    QFETCH(int, selected);
    SelectedImage = selected;
    // The header is set for both data rows but listed only when source 0 is selected; its long
    // date then forces a wide Date column.
    LoadedFileHeader = TBl3FileHeader{.vek_class = 26122,
                                      .vek_verH = 12,
                                      .vek_verL = 34,
                                      .vek_platform = 15,
                                      .vek_print = 12,
                                      .vek_date = "a rather long build date 31.12.2099 23:59:59",
                                      .vek_bl = 3,
                                      .vek_bl_ver = 0};
    TfrmInfo info;
    info.Fill(left, top, offeredWidth, height);

    const QTreeWidget& list = *info.ListView1;
    // Header and cells may use different fonts, so each text is measured with its own.
    const QFontMetrics headerFont(list.header()->font());
    const QFontMetrics cellFont(list.font());
    for (int column = 0; column < list.columnCount(); ++column) {
      const int width = list.columnWidth(column);
      // Strictly greater, because a column exactly as wide as its text leaves no room for the
      // margins and the text would be elided.
      QVERIFY2(width > headerFont.horizontalAdvance(list.headerItem()->text(column)),
               qPrintable(QString("header %1").arg(column)));
      for (int row = 0; row < list.topLevelItemCount(); ++row)
        QVERIFY2(width > cellFont.horizontalAdvance(list.topLevelItem(row)->text(column)),
                 qPrintable(QString("row %1 column %2").arg(row).arg(column)));
    }
    // The sum plus 30 is compared with the width inside the window frame, whereas position and
    // height are checked on the outer frame.
    QCOMPARE(info.width(), SumOfColumnWidths(list) + 30);
    QCOMPARE(info.frameGeometry().topLeft(), QPoint(left, top));
    QCOMPARE(info.frameGeometry().height(), height);
  }

  // AutoSizeColumns returns the bare sum of the column widths; Fill adds the 30 for the window.
  void autoSizeReturnsTheSumAndIsStable() {
    TfrmInfo info;
    info.Fill(0, 0, 0, 300);
    const int first = info.AutoSizeColumns();
    QCOMPARE(first, SumOfColumnWidths(*info.ListView1));
    // Sizing again must not feed on the widths it set before.
    QCOMPARE(info.AutoSizeColumns(), first);
    info.Fill(0, 0, 0, 300);
    QCOMPARE(info.width(), first + 30);
  }

  // A longer date widens its column, and only its column.
  void contentWidensItsColumn() {
    SelectedImage = 0;
    // Starting from the embedded image's own header makes both rows alike, so the remark appended
    // to the date later is the only change between the two measurements.
    LoadedFileHeader = FWGetHeader(1);
    TfrmInfo info;
    info.Fill(0, 0, 0, 300);
    const int dateWidth = info.ListView1->columnWidth(4);
    const int versionWidth = info.ListView1->columnWidth(1);
    LoadedFileHeader.vek_date += " and a long remark after it";
    info.Fill(0, 0, 0, 300);
    QVERIFY(info.ListView1->columnWidth(4) > dateWidth);
    QCOMPARE(info.ListView1->columnWidth(1), versionWidth);
  }

  // Execute shows the window modally with "OK" focused, and returns when "OK" is clicked or
  // Return presses the default button; it comes back accepted, at the place asked for.
  void executeReturnsWhenOkEndsIt_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("click") << false;
    QTest::newRow("return key") << true;
  }
  void executeReturnsWhenOkEndsIt() {
    QFETCH(bool, byKey);
    QWidget mainWindow;
    mainWindow.setGeometry(140, 90, 355, 290);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    TfrmInfo info(&mainWindow);
    bool okHadFocus = false;
    QRect frameWhileShown;
    // Execute blocks until the dialog ends, so the clicking code is queued beforehand and runs
    // inside the dialog's event loop. A failed QVERIFY in the lambda leaves only the lambda; "OK"
    // is then never pressed and the second timer ends the dialog. Both timers are bound to info
    // and die with it, so neither fires into a later test.
    QTimer::singleShot(0, &info, [&] {
      QVERIFY(QTest::qWaitForWindowExposed(&info));
      // Focus and frame are recorded before "OK" is pressed, while the window is still on screen.
      okHadFocus = info.focusWidget() == info.Button1;
      frameWhileShown = info.frameGeometry();
      // The key goes to the dialog and not to the button, which tests that the dialog hands Return
      // to its default button.
      if (byKey)
        QTest::keyClick(&info, Qt::Key_Return);
      else
        QTest::mouseClick(info.Button1, Qt::LeftButton);
    });
    // Should the window not close, this ends it rejected and the test fails instead of hanging.
    QTimer::singleShot(10000, &info, &QDialog::reject);
    const int result = info.Execute(140, 90, 600, 320);
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(okHadFocus);
    QCOMPARE(frameWhileShown.topLeft(), QPoint(140, 90));
    QCOMPARE(frameWhileShown.height(), 320);
    QCOMPARE(info.width(), SumOfColumnWidths(*info.ListView1) + 30);
    QVERIFY(!info.isVisible());
  }

  void clickingAColumnHeaderDoesNothing() {
    SelectedImage = 0;
    LoadedFileHeader = FWGetHeader(1);
    // Apart from the class the two rows are equal; without a difference, a reordering by a header
    // click would go unnoticed.
    LoadedFileHeader.vek_class = 26122;
    TfrmInfo info;
    info.Fill(0, 0, 0, 300);
    info.show();
    // The header must be laid out and on screen before its section positions can be used for
    // clicks.
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    const QStringList before{RowTexts(*info.ListView1, 0).join('|'), RowTexts(*info.ListView1, 1).join('|')};
    QHeaderView* header = info.ListView1->header();
    for (int column = 0; column < header->count(); ++column) {
      // The middle of a section stays clear of the resize handles at its edges: a section at 100
      // that is 60 wide is clicked at 130.
      const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                          header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    const QStringList after{RowTexts(*info.ListView1, 0).join('|'), RowTexts(*info.ListView1, 1).join('|')};
    QCOMPARE(after, before);
    QVERIFY(!info.ListView1->isSortingEnabled());
  }

 private:
  // These initial values are never restored, since init overwrites them before each test.
  int32_t savedSelected_ = -1;
  TBl3FileHeader savedHeader_;
};

}  // namespace vek

// Supplies a main with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(vek::OverviewWindowTest)
#include "ui_overview_window_test.moc"
