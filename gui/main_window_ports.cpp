// The port list in cbxPort: the virtual COM ports, read at creation and again whenever a
// port device arrives or goes away.
#include <QAbstractItemView>
#include <QComboBox>

#include "gui/gui_trace.h"
#include "gui/main_window.h"

namespace vek {

void TfrmMain::FillPortList() {
  QStringList ports;
  for (const std::string& port : GetComPorts(env_.portMap())) ports << QString::fromStdString(port);
  // Emptying the items must not take the typed or chosen port name with them.
  const QString text = cbxPort->currentText();
  cbxPort->clear();
  cbxPort->addItems(ports);
  cbxPort->setEditText(text);
  TracePortList(ports);
}

void TfrmMain::WMDeviceChange(DeviceChangeMessage message) {
  if (!IsPortChange(message)) return;
  FillPortList();
  // Opened only when the user can pick from it right now: not in the background, not while
  // a run holds the port.
  if (!env_.isApplicationActive() || !cbxPort->isEnabled()) return;
  if (cbxPort->view()->isVisible()) cbxPort->hidePopup();
  cbxPort->repaint();
  cbxPort->showPopup();
}

}  // namespace vek
