// The pieces under the windows: which device notifications refresh the port list, where
// they come from on Linux, and the scaling of design sizes.
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "ports/device_change.h"
#include "ui/design_units.h"
#include "ui/port_change_monitor.h"

namespace vek {

class UiSupportTest : public QObject {
  Q_OBJECT

 private slots:
  void isPortChange_data() {
    QTest::addColumn<uint>("wParam");
    QTest::addColumn<uint>("devicetype");
    QTest::addColumn<bool>("expected");
    QTest::newRow("port arrived") << uint{kDbtDeviceArrival} << uint{kDbtDevTypPort} << true;
    QTest::newRow("port removed") << uint{kDbtDeviceRemoveComplete} << uint{kDbtDevTypPort} << true;
    QTest::newRow("volume arrived") << uint{kDbtDeviceArrival} << uint{kDbtDevTypVolume} << false;
    QTest::newRow("interface arrived") << uint{kDbtDeviceArrival} << uint{kDbtDevTypDeviceInterface} << false;
    QTest::newRow("volume removed") << uint{kDbtDeviceRemoveComplete} << uint{kDbtDevTypVolume} << false;
    QTest::newRow("interface removed") << uint{kDbtDeviceRemoveComplete} << uint{kDbtDevTypDeviceInterface}
                                       << false;
    // Events other than the two never count, whatever the device type field holds.
    QTest::newRow("devnodes changed") << 0x0007u << uint{kDbtDevTypPort} << false;
    QTest::newRow("query remove of a port") << 0x8001u << uint{kDbtDevTypPort} << false;
    QTest::newRow("remove pending of a port") << 0x8003u << uint{kDbtDevTypPort} << false;
    QTest::newRow("no event") << 0u << 0u << false;
  }
  void isPortChange() {
    QFETCH(uint, wParam);
    QFETCH(uint, devicetype);
    QFETCH(bool, expected);
    QCOMPARE(IsPortChange(DeviceChangeMessage{wParam, devicetype}), expected);
  }

  void udevActions_data() {
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<uint>("wParam");
    QTest::newRow("add") << QByteArray("add") << true << uint{kDbtDeviceArrival};
    QTest::newRow("remove") << QByteArray("remove") << true << uint{kDbtDeviceRemoveComplete};
    QTest::newRow("change") << QByteArray("change") << false << 0u;
    QTest::newRow("bind") << QByteArray("bind") << false << 0u;
    QTest::newRow("unbind") << QByteArray("unbind") << false << 0u;
    QTest::newRow("prefix of add") << QByteArray("ad") << false << 0u;
    QTest::newRow("Add in capitals") << QByteArray("Add") << false << 0u;
  }
  // A udev add or remove must come out as a message that IsPortChange accepts, so the main
  // window refreshes on Linux exactly as on Windows.
  void udevActions() {
    QFETCH(QByteArray, action);
    QFETCH(bool, reported);
    QFETCH(uint, wParam);
    const std::optional<DeviceChangeMessage> message = MessageForUdevAction(action.constData());
    QCOMPARE(message.has_value(), reported);
    if (!message) return;
    QCOMPARE(message->wParam, wParam);
    QCOMPARE(message->devicetype, kDbtDevTypPort);
    QVERIFY(IsPortChange(*message));
  }
  void udevWithoutAction() { QVERIFY(!MessageForUdevAction(nullptr).has_value()); }

  // The offscreen platform reports 96 DPI, the density of the report window's design.
  void designUnitsScaleToTheScreen_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("designDpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("main window width") << 444 << 120 << 355;
    QTest::newRow("rounds up from .6") << 37 << 120 << 30;
    QTest::newRow("rounds down from .4") << 13 << 120 << 10;
    QTest::newRow("report height at its own density") << 186 << 96 << 186;
    QTest::newRow("zero") << 0 << 120 << 0;
  }
  void designUnitsScaleToTheScreen() {
    if (QGuiApplication::primaryScreen()->logicalDotsPerInch() != 96)
      QSKIP("needs a 96 DPI screen (QT_QPA_PLATFORM=offscreen)");
    QFETCH(int, units);
    QFETCH(int, designDpi);
    QFETCH(int, pixels);
    QCOMPARE(DesignToPixels(units, designDpi), pixels);
  }

  // Wherever the monitor runs (with udev, or in a container without netlink) it comes up
  // and goes down cleanly and says nothing while no port changes.
  void monitorStartsAndStopsQuietly() {
    for (int round = 0; round < 3; ++round) {
      auto monitor = std::make_unique<PortChangeMonitor>();
      QSignalSpy spy(monitor.get(), &PortChangeMonitor::deviceChange);
      QVERIFY(spy.isValid());
      QCoreApplication::processEvents();
      QTest::qWait(20);
      QCOMPARE(spy.count(), 0);
      monitor.reset();
    }
  }

  void monitorDiesWithItsParent() {
    auto parent = std::make_unique<QObject>();
    QPointer<PortChangeMonitor> monitor = new PortChangeMonitor(parent.get());
    parent.reset();
    QVERIFY(monitor.isNull());
  }

  // The main window may take the signal through a queued connection; the message must arrive
  // whole, which needs the registered metatype.
  void messagesCrossAQueuedConnection() {
    PortChangeMonitor monitor;
    QObject receiver;
    std::optional<DeviceChangeMessage> received;
    connect(&monitor, &PortChangeMonitor::deviceChange, &receiver,
            [&received](DeviceChangeMessage message) { received = message; }, Qt::QueuedConnection);
    emit monitor.deviceChange(DeviceChangeMessage{kDbtDeviceRemoveComplete, kDbtDevTypPort});
    QVERIFY(!received.has_value());
    QTRY_VERIFY(received.has_value());
    QCOMPARE(received->wParam, kDbtDeviceRemoveComplete);
    QCOMPARE(received->devicetype, kDbtDevTypPort);
  }
};

}  // namespace vek

QTEST_MAIN(vek::UiSupportTest)
#include "ui_support_test.moc"
