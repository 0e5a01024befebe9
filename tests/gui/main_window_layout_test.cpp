// The main window after start-up: caption, layout by ExpertLevel, client height, status
// text, the port list and the Idle state.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <string_view>
#include <vector>

#include "gui/application_title.h"
#include "link/run_options.h"
#include "support/gui_fixture.h"

Q_DECLARE_METATYPE(vek::PortMap)

using namespace vek;
using namespace vek::test;

namespace {

// The bounds of the pixels where `image` differs from `background`.
QRect InkBounds(const QImage& image, const QImage& background) {
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != background.pixel(x, y)) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// The ink of `text` in `font` drawn well clear of any edge, in device pixels at `scale`. The
// font's own boxes are no measure: a bitmap face's tight box is its whole cell.
QRect FreeInk(const QString& text, const QFont& font, qreal scale = 1.0) {
  const QFontMetrics metrics(font);
  const int margin = 2 * metrics.height();
  const QSize size(metrics.horizontalAdvance(text) + 2 * margin, 2 * margin);
  QImage blank(size * scale, QImage::Format_RGB32);
  blank.setDevicePixelRatio(scale);
  blank.fill(Qt::white);
  QImage drawn = blank;
  QPainter painter(&drawn);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(margin, margin, text);
  painter.end();
  return InkBounds(drawn, blank);
}

}  // namespace

class MainWindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutByLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("fileShown");
    QTest::addColumn<bool>("readInfoShown");
    QTest::newRow("normal user") << 0 << false << false;
    QTest::newRow("internal") << 1 << false << true;
    QTest::newRow("internal with files") << 2 << true << true;
  }

  void layoutByLevel() {
    QFETCH(int, level);
    QFETCH(bool, fileShown);
    QFETCH(bool, readInfoShown);
    GuiFixture f;
    f.CreateAtLevel(level);
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    QCOMPARE(ExpertLevel.load(), level);

    auto* prog = f.child<QPushButton>("btnProg");
    auto* file = f.child<QPushButton>("btnFile");
    auto* close = f.child<QPushButton>("btnClose");
    QCOMPARE(prog->text(), QStringLiteral("Update"));
    QCOMPARE(file->text(), QStringLiteral("File"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QCOMPARE(file->isVisible(), fileShown);
    QCOMPARE(f.child<QAction>("menInfoFile")->isVisible(), fileShown);
    QCOMPARE(f.child<QCheckBox>("chkReadInfoOnly")->isVisible(), readInfoShown);
    QVERIFY(!f.child<QCheckBox>("chkReadInfoOnly")->isChecked());
    QVERIFY(f.child<QAction>("menInfoFirmware")->isVisible());

    if (fileShown) {
      // "Update" and "File" share the width of "Close", 8 pixels apart.
      QCOMPARE(prog->width(), close->width() / 2);
      QCOMPARE(file->width(), close->width() / 2);
      QCOMPARE(file->x(), prog->x() + prog->width() + 8);
      QCOMPARE(file->y(), prog->y());
    } else {
      QCOMPARE(prog->width(), close->width());
    }
    // The report window is shown only in the internal mode.
    QCOMPARE(f.report().isVisible(), level > 0);
  }

  void windowIsBuiltAsDesigned() {
    GuiFixture f;
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    TfrmMain& w = f.main();
    QCOMPARE(w.windowTitle(), QStringLiteral("VEK720 Firmware Update v2017-10-25"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("VEK720 Firmware Update v2017-10-25"));
    QCOMPARE(f.child<QLabel>("Label1")->text(), QStringLiteral("Comport:"));
    QCOMPARE(f.child<QPushButton>("btnCancel")->text(), QStringLiteral("Cancel"));
    QCOMPARE(f.child<QCheckBox>("chkReadInfoOnly")->text(), QStringLiteral("Read info only"));
    QCOMPARE(f.child<QMenu>("menInfo")->title(), QStringLiteral("Info"));
    QCOMPARE(f.child<QAction>("menInfoFirmware")->text(), QStringLiteral("Firmware"));
    QCOMPARE(f.child<QAction>("menInfoFile")->text(), QStringLiteral("File version"));
    QVERIFY(f.child<QComboBox>("cbxPort")->isEditable());
    QVERIFY(f.child<QFrame>("Bevel1") != nullptr);
    QCOMPARE(f.child<QProgressBar>("ProgressBar1")->maximum(), 100);
    // "Cancel" lies exactly where "Close" is.
    QCOMPARE(f.child<QPushButton>("btnCancel")->geometry(), f.child<QPushButton>("btnClose")->geometry());

    // The client area is the panel with the status bar directly under it, not the 290
    // design units of the form.
    auto* panel = f.child<QWidget>("Panel1");
    auto* status = f.child<QStatusBar>("StatusBar1");
    QCOMPARE(w.ClientHeight(), panel->height() + status->height());
    QCOMPARE(panel->geometry().top(), w.menuBar()->geometry().bottom() + 1);
    QCOMPARE(status->geometry().top(), panel->geometry().bottom() + 1);
    QCOMPARE(status->geometry().bottom(), w.height() - 1);
    QVERIFY(w.ClientHeight() < panel->width() * 290 / 444);

    // Fixed size, no maximise box.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  }

  void startsIdle() {
    GuiFixture f;
    f.Create();
    QVERIFY(!f.main().IsRunning());
    QVERIFY(f.child<QPushButton>("btnProg")->isEnabled());
    QVERIFY(!f.child<QPushButton>("btnClose")->isHidden());
    QVERIFY(f.child<QPushButton>("btnCancel")->isHidden());
    QVERIFY(f.child<QComboBox>("cbxPort")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
  }

  void statusTextAtStart_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("status");
    QTest::newRow("plain") << QStringList{} << QString();
    QTest::newRow("mf:+") << QStringList{"mf:+"} << QStringLiteral("F");
    QTest::newRow("first mf: wins") << QStringList{"MF:+", "mf:-"} << QStringLiteral("F");
    QTest::newRow("mf:-") << QStringList{"mf:-"} << QString();
  }

  void statusTextAtStart() {
    QFETCH(QStringList, args);
    QFETCH(QString, status);
    std::vector<std::string> a;
    for (const QString& s : args) a.push_back(s.toStdString());
    GuiFixture f;
    f.Create(a);
    QCOMPARE(f.main().StatusText(), status);
    QCOMPARE(f.child<QStatusBar>("StatusBar1")->toolTip(), status);
  }

  void runOptionsComeFromTheArguments() {
    {
      GuiFixture f;
      f.Create({"cc:-", "CF:-", "cp:-", "f:+"}, true);
      QVERIFY(!CheckClass.load());
      QVERIFY(!CheckFirmware.load());
      QVERIFY(!CheckPlatform.load());
      QCOMPARE(ExpertLevel.load(), 2);
    }
    {
      GuiFixture f;
      f.Create({"cc:-", "f:+"}, false);  // outside the internal mode they are not read
      QVERIFY(CheckClass.load());
      QCOMPARE(ExpertLevel.load(), 0);
    }
  }

  void portListAtCreation_data() {
    QTest::addColumn<PortMap>("map");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::newRow("virtual ports only, in map order")
        << PortMap{{"\\Device\\VCP0", "COM7"}, {"\\Device\\Serial0", "COM1"}, {"\\DEVICE\\VCP1", "COM3"},
                   {"x\\Device\\VCP2", "COM4"}, {"\\Device\\VCP2", "COM9"}}
        << QStringList{"COM7", "COM3", "COM9"} << QStringLiteral("COM7");
    QTest::newRow("no ports") << PortMap{} << QStringList{} << QString();
    QTest::newRow("no virtual port") << PortMap{{"\\Device\\Serial0", "COM1"}} << QStringList{} << QString();
  }

  void portListAtCreation() {
    QFETCH(PortMap, map);
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    GuiFixture f;
    f.ports = map;
    f.Create();
    auto* box = f.child<QComboBox>("cbxPort");
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(box->currentText(), text);
    QCOMPARE(box->currentIndex(), items.isEmpty() ? -1 : 0);
  }

  void portParameterPresetsTheName_data() {
    QTest::addColumn<int>("level");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
  }

  void portParameterPresetsTheName() {
    QFETCH(int, level);
    GuiFixture f;
    f.CreateAtLevel(level, {"port:/tmp/ttyVEK"});
    auto* box = f.child<QComboBox>("cbxPort");
    QCOMPARE(box->currentText(), QStringLiteral("/tmp/ttyVEK"));
    QCOMPARE(box->count(), 2);  // the list itself is the system's
  }

  void portFieldPaintsThePort_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("COM port") << QStringLiteral("COM8");
    QTest::newRow("two-digit COM port") << QStringLiteral("COM12");
    QTest::newRow("device path") << QStringLiteral("/dev/ttyUSB0");
  }

  // The field's text must be painted whole, not only held: a face whose glyph boxes reach
  // beyond its line (where the platform lacks the design face and another stands in) makes
  // the line edit centre the text outside its own clip, and the field stays blank.
  void portFieldPaintsThePort() {
    QFETCH(QString, port);
    GuiFixture f;
    f.ports = {};
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    auto* box = f.child<QComboBox>("cbxPort");
    QLineEdit* edit = box->lineEdit();
    QVERIFY(edit != nullptr);
    // The blinking cursor of a focused field would differ with no text at all.
    f.child<QPushButton>("btnClose")->setFocus();
    QVERIFY(!edit->hasFocus());

    box->setEditText(QString());
    const QImage empty = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    box->setEditText(port);
    QCOMPARE(edit->text(), port);
    const QImage filled = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(filled.size(), empty.size());

    const QRect ink = InkBounds(filled, empty);
    const QRect text = FreeInk(port, edit->font());
    QVERIFY(!text.isEmpty());
    const QString detail = QStringLiteral("face %1 at %2 px: ink %3x%4 at %5,%6 in a field of %7x%8, the text needs %9x%10")
                               .arg(QFontInfo(edit->font()).family())
                               .arg(QFontInfo(edit->font()).pixelSize())
                               .arg(ink.width())
                               .arg(ink.height())
                               .arg(ink.x())
                               .arg(ink.y())
                               .arg(filled.width())
                               .arg(filled.height())
                               .arg(text.width())
                               .arg(text.height());
    QVERIFY2(!ink.isEmpty(), qPrintable(detail));
    // The whole text, a pixel either way for smoothing.
    QVERIFY2(ink.height() >= text.height() - 1 && ink.width() >= text.width() - 1, qPrintable(detail));
  }

  void statusLineShowsItsTextWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("descenders") << QStringLiteral("gjpqy");
    QTest::newRow("a start") << QStringLiteral("Start at serial port \"/dev/ttyUSB0\"");
    QTest::newRow("capitals and marks") << QStringLiteral("\u00c4\u00d6 F");
  }

  // Run at scale 1 and, by its second ctest entry, at scale 2: the descenders of the status
  // text were cut off by a bar lower than the line, and the text sat on the window's edge.
  void statusLineShowsItsTextWhole() {
    QFETCH(QString, text);
    GuiFixture f;
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    auto* status = f.child<QLabel>("StatusPanel");
    auto* bar = f.child<QStatusBar>("StatusBar1");
    QVERIFY(status != nullptr && bar != nullptr);

    bar->clearMessage();
    status->setText(QString());
    QApplication::processEvents();
    const QImage empty = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
    status->setText(text);
    QApplication::processEvents();
    const QImage filled = status->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QRect label(status->mapTo(&f.main(), QPoint(0, 0)), status->size());
    // Where the label draws its text.
    const QRect textArea = status->contentsRect().translated(label.topLeft());
    const QRect inBar(status->mapTo(bar, QPoint(0, 0)), status->size());
    const int lineHeight = QFontMetrics(status->font()).height();
    // The window's margin is where its controls begin and end: the "Comport:" label's left
    // edge, the progress bar's right one.
    const int marginLeft = f.child<QLabel>("Label1")->mapTo(&f.main(), QPoint(0, 0)).x();
    auto* progress = f.child<QProgressBar>("ProgressBar1");
    const int marginRight = progress->mapTo(&f.main(), QPoint(progress->width() - 1, 0)).x();
    const QRect ink = InkBounds(filled, empty);
    const qreal scale = status->devicePixelRatioF();
    const QRect free = FreeInk(text, status->font(), scale);
    const QString detail = QStringLiteral("scale %1: label %2x%3 at %4,%5 (text from %16 to %17) in a bar %6 high, line %7, margin %8..%9; "
                                          "ink %10x%11 at %12,%13, the text needs %14x%15")
                               .arg(scale)
                               .arg(label.width())
                               .arg(label.height())
                               .arg(label.x())
                               .arg(label.y())
                               .arg(bar->height())
                               .arg(lineHeight)
                               .arg(marginLeft)
                               .arg(marginRight)
                               .arg(ink.width())
                               .arg(ink.height())
                               .arg(ink.x())
                               .arg(ink.y())
                               .arg(free.width())
                               .arg(free.height())
                               .arg(textArea.left())
                               .arg(textArea.right());
    QVERIFY2(label.height() >= lineHeight, qPrintable(detail));
    QVERIFY2(inBar.top() >= 0 && inBar.bottom() < bar->height(), qPrintable(detail));
    QVERIFY2(textArea.left() >= marginLeft && textArea.right() <= marginRight, qPrintable(detail));
    // What is drawn is the whole text, a pixel either way for smoothing; both in device pixels.
    QVERIFY2(!ink.isEmpty(), qPrintable(detail));
    QVERIFY2(ink.height() >= free.height() - 1 && ink.width() >= free.width() - 1, qPrintable(detail));
    QVERIFY2(ink.left() >= status->contentsRect().left() * scale - 1, qPrintable(detail));
  }
};

// "--scale=F" runs the suite at Qt's scale factor F, as on a screen of twice the density. It
// must be set before the application exists, and Wine hands no QT_ variable of the Unix side
// to a Windows program: so an argument, not the environment.
int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--scale="))
      qputenv("QT_SCALE_FACTOR", QByteArray(arg.substr(8).data(), static_cast<qsizetype>(arg.size() - 8)));
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  QApplication application(count, args.data());
  application.setAttribute(Qt::AA_Use96Dpi, true);
  MainWindowLayoutTest test;
  return QTest::qExec(&test, count, args.data());
}
#include "main_window_layout_test.moc"
