// The port list follows the system: every port arrival or removal reads it again; the list
// opens by itself only when the user can pick from it right now.
#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include "fake_sysfs.h"
#include "ports/device_change.h"
#include "ports/port_list.h"
#include "support/gui_fixture.h"

using namespace vek;
using namespace vek::test;

namespace {

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

bool PopupShown(QComboBox* box) { return box->view()->isVisible(); }

}  // namespace

class PortListTest : public QObject {
  Q_OBJECT

 private slots:
  void refreshOnPortChange_data() {
    QTest::addColumn<uint>("event");
    QTest::addColumn<uint>("deviceType");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("port arrives, foreground, idle") << kDbtDeviceArrival << kDbtDevTypPort << true << false << true << true;
    QTest::newRow("port removed, foreground, idle")
        << kDbtDeviceRemoveComplete << kDbtDevTypPort << true << false << true << true;
    QTest::newRow("port arrives in the background") << kDbtDeviceArrival << kDbtDevTypPort << false << false << true
                                                    << false;
    QTest::newRow("port arrives during a run") << kDbtDeviceArrival << kDbtDevTypPort << true << true << true << false;
    QTest::newRow("volume arrives") << kDbtDeviceArrival << kDbtDevTypVolume << true << false << false << false;
    QTest::newRow("interface arrives") << kDbtDeviceArrival << kDbtDevTypDeviceInterface << true << false << false
                                       << false;
    QTest::newRow("nodes changed") << 0x0007u << kDbtDevTypPort << true << false << false << false;
  }

  void refreshOnPortChange() {
    QFETCH(uint, event);
    QFETCH(uint, deviceType);
    QFETCH(bool, active);
    QFETCH(bool, running);
    QFETCH(bool, refreshed);
    QFETCH(bool, opens);
    GuiFixture f;
    f.ports = {{"\\Device\\VCP0", "COM5"}};
    f.CreateAtLevel(1);
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    auto* box = f.child<QComboBox>("cbxPort");
    if (running) {
      ScriptedWorkers::Queue(WorkerScript().Hold());
      f.click("btnProg");
    }
    f.active = active;
    f.ports = {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM8"}};

    f.main().WMDeviceChange({event, deviceType});

    QCOMPARE(Items(box), refreshed ? (QStringList{"COM5", "COM8"}) : QStringList{"COM5"});
    QCOMPARE(box->currentText(), QStringLiteral("COM5"));
    QCOMPARE(PopupShown(box), opens);
    box->hidePopup();
  }

  // The text in the edit field stays, even for a port that went away or one typed in.
  void refreshKeepsTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("chosen port went away") << QStringLiteral("COM7");
    QTest::newRow("typed name") << QStringLiteral("/dev/ttyS4");
    QTest::newRow("empty") << QString();
  }

  void refreshKeepsTheText() {
    QFETCH(QString, text);
    GuiFixture f;
    f.ports = {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM7"}};
    f.Create();
    auto* box = f.child<QComboBox>("cbxPort");
    box->setEditText(text);
    f.active = false;
    f.ports = {{"\\Device\\VCP0", "COM5"}};
    f.main().WMDeviceChange({kDbtDeviceRemoveComplete, kDbtDevTypPort});
    QCOMPARE(Items(box), QStringList{"COM5"});
    QCOMPARE(box->currentText(), text);
  }

  // Plugging an adapter in while the program runs: the hot-plug source reports it, the window
  // reads the system's port map (here from a sysfs tree) again and offers the new ports, in
  // the order a person counts them; unplugging takes the port off the list again.
  void plugAndUnplugAnAdapter() {
    FakeSysfs sysfs;
    sysfs.AddUart("ttyS0");
    sysfs.AddUsbSerial("ttyUSB0", "1-2");
    GuiFixture f;
    f.portMap = [&sysfs] { return ReadSysfsPortMap(sysfs.root()); };
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    auto* box = f.child<QComboBox>("cbxPort");
    QCOMPARE(Items(box), QStringList{"/dev/ttyUSB0"});
    QVERIFY(f.portChanges);

    sysfs.AddUsbSerial("ttyUSB10", "1-4");
    sysfs.AddUsbSerial("ttyUSB2", "1-3");
    f.portChanges->Arrive();
    QCOMPARE(Items(box), (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    QVERIFY(PopupShown(box));
    box->hidePopup();

    sysfs.Remove("ttyUSB0");
    f.portChanges->Remove();
    QCOMPARE(Items(box), (QStringList{"/dev/ttyUSB2", "/dev/ttyUSB10"}));
    QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB0"));
    box->hidePopup();
  }

  // An open list is closed and opened again on the new items.
  void openListIsReopened() {
    GuiFixture f;
    f.ports = {{"\\Device\\VCP0", "COM5"}};
    f.Create();
    f.main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.main()));
    auto* box = f.child<QComboBox>("cbxPort");
    box->showPopup();
    QVERIFY(PopupShown(box));
    f.ports = {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP3", "COM9"}};
    f.main().WMDeviceChange({kDbtDeviceArrival, kDbtDevTypPort});
    QVERIFY(PopupShown(box));
    QCOMPARE(box->view()->model()->rowCount(), 2);
    box->hidePopup();
  }
};

QTEST_MAIN(PortListTest)
#include "port_list_test.moc"
