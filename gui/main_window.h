// The main window: the port, "Update" and (at level 2) "File", "Cancel" and "Close", the
// progress, the status bar and the "Info" menu. It owns the life of the worker from the GUI
// side: prepares the firmware choice, switches between Idle and Running, starts one worker
// per run through CommThreadClass and turns the worker's notifications into texts.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/update_record_facts.h"
#include "gui/user_interaction.h"
#include "link/comm_thread.h"
#include "ports/adapter_identity.h"
#include "ports/device_change.h"
#include "ports/port_list.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;

namespace vek {

class PortChangeSource;
struct FirmwareFileContent;
class TfrmInfo;
class TfrmProtocol;
class WindowNotificationTarget;

// Everything the window takes from the system, so that a test can hand in its own. A function
// or the user left empty is the real system's.
struct MainWindowEnvironment {
  std::vector<std::string> args;              // the command line; args[0] is the program
  std::function<bool()> isInternal;           // the internal-mode switch
  std::function<PortMap()> portMap;           // the system's serial port map
  std::function<bool()> isApplicationActive;  // one of the program's windows is in the foreground
  std::shared_ptr<UserInteraction> user;      // boxes, file dialog, beep
  // Makes the source of port arrivals and removals, owned by `parent` (the window).
  std::function<PortChangeSource*(QObject* parent)> portChanges;
  // Where each run's entry of the update record goes; empty for none.
  std::function<std::filesystem::path()> recordPath;
};

// The real system: the process arguments (UTF-8), the per-user settings, the system's port
// map and hot-plug notifications, the Qt boxes.
MainWindowEnvironment DesktopEnvironment();

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate: caption, run options, layout by ExpertLevel,
  // port list, status text, Idle state. Not shown yet.
  explicit TfrmMain(MainWindowEnvironment env, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The overview and the report window, created after this one.
  void SetForms(TfrmInfo* frmInfo, TfrmProtocol* frmProtocol);

  // Running: a worker was started and its final notification has not arrived yet.
  bool IsRunning() const { return FCommThread != nullptr; }
  QString StatusText() const;
  // The client height: the window without its menu bar.
  int ClientHeight() const;
  // Where workers of this window post their notifications.
  NotificationTarget* Target() const;

 public slots:
  // A device arrived or went away: reads the port list again and, when the user can use it
  // right now, opens it.
  void WMDeviceChange(vek::DeviceChangeMessage message);

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void LayOutByExpertLevel();
  void FitClientHeight();

  void btnProgClick();
  void btnFileClick();
  void btnCloseClick();
  void btnCancelClick();
  void menInfoFirmwareClick();
  void menInfoFileClick();

  void StartUpdate(int32_t cmd, bool cancelCarriedOver = false);
  void FinishUpdate();
  // Loads the firmware file of a "File" run, if any, from its content: the run uses the
  // file as that one read found it.
  bool PrepareUpdate(const FirmwareFileContent* firmwareFile);
  void RepeatAfterCommunicationError(int32_t cmd);
  // The run ended with this exit status: its entry goes into the update record.
  void RecordRun(int status);

  void WMUser(int32_t code, int32_t value);
  void ShowMessageBox(const QString& text);
  void ShowErrorBox(const QString& text);
  void AddReport(const QString& text);
  void SetStatus(const QString& text);
  void FillPortList();
  bool Ask(const char* line1, const char* line2);
  void SetBusyCursor(bool busy);

  MainWindowEnvironment env_;
  std::string FPort;
  // The worker of the current run, only as the marker of the Running state: the window
  // never calls, waits for or frees it (it frees itself), and it may already be gone.
  TCommThread* FCommThread = nullptr;

  // What the current run's update record entry gathers, and the firmware file it runs from.
  UpdateRecordFacts recordFacts_;
  std::string recordFileName_;
  AdapterIdentity recordAdapter_;  // of the port the run is on, for its record
  WindowNotificationTarget* target_;
  TfrmInfo* frmInfo_ = nullptr;
  TfrmProtocol* frmProtocol_ = nullptr;
  QTimer* repeatTimer_ = nullptr;
  int32_t repeatCmd_ = 0;
  bool repeatCancel_ = false;
  bool busyCursor_ = false;
  QString openDialogDir_;

  QWidget* Panel1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cbxPort = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* btnProg = nullptr;
  QPushButton* btnFile = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnCancel = nullptr;
  QCheckBox* chkReadInfoOnly = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* statusPanel_ = nullptr;
  QMenu* menInfo = nullptr;
  QAction* menInfoFirmware = nullptr;
  QAction* menInfoFile = nullptr;
};

}  // namespace vek
