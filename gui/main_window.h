// The main window: the port, "Update" and (at level 2) "File", "Cancel" and "Close", the
// progress, the status bar and the "Info" menu. It drives the update session from the GUI
// thread: prepares the firmware choice, switches between Idle and Running, hands the
// worker's notifications to the session in posting order and shows what it tells.
#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/user_interaction.h"
#include "link/comm_thread.h"
#include "ports/adapter_names.h"
#include "ports/device_change.h"
#include "ports/port_list.h"
#include "session/update_session.h"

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
  AdapterReader adapterOf;                    // who a port's adapter is (serial number, place)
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

  // Running: an attempt was started and its final notification has not arrived yet, or the
  // session waits to repeat it.
  bool IsRunning() const { return running_; }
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

  // A new session on the port field's name, with the window's repeats.
  void StartUpdate();
  // What the session tells, as the window shows it.
  class SessionView;
  void AttemptStarted(const std::string& startText);
  void SessionNotification(int32_t code, int32_t value, const FailureHint* hint);
  void SessionFinished(const SessionOutcome& outcome);
  void ShowPendingBox();
  // What the session asks for next: a pause on the timer, or nothing until the next notification.
  void FollowStep(const SessionStep& step);
  void FinishUpdate();
  // Loads the firmware file of a "File" run, if any, from its content: the run uses the
  // file as that one read found it.
  bool PrepareUpdate(const FirmwareFileContent* firmwareFile);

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
  // Running: the window never calls, waits for or frees a worker (it frees itself).
  bool running_ = false;

  // The firmware file the current run runs from, for its record.
  std::string recordFileName_;
  // The record's place could not be written when the run started, and the report said so: not
  // said again at its end.
  bool recordToldEarly_ = false;
  WindowNotificationTarget* target_;
  std::unique_ptr<SessionView> view_;
  std::unique_ptr<UpdateSession> session_;
  // The closing box of a run, shown once its record entry is written: it stands until the
  // user dismisses it, and the record must exist meanwhile.
  QString pendingBox_;
  TfrmInfo* frmInfo_ = nullptr;
  TfrmProtocol* frmProtocol_ = nullptr;
  QTimer* repeatTimer_ = nullptr;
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

// The session's events, on the GUI thread, handed to the window.
class TfrmMain::SessionView final : public SessionEvents {
 public:
  explicit SessionView(TfrmMain& window) : window_(window) {}
  void AttemptStarted(const std::string& startText, const AdapterIdentity&, const std::string&) override {
    window_.AttemptStarted(startText);
  }
  void Line(const std::string& text) override { window_.AddReport(QString::fromStdString(text)); }
  void ProgrammingStarted(int32_t) override {}
  void Notification(int32_t code, int32_t value, const std::string&, std::chrono::system_clock::time_point,
                    const FailureHint* hint) override {
    window_.SessionNotification(code, value, hint);
  }
  // A box of the attempt that is repeated stands before the next one starts.
  void AttemptEnded() override { window_.ShowPendingBox(); }
  void Finished(const SessionOutcome& outcome) override { window_.SessionFinished(outcome); }

 private:
  TfrmMain& window_;
};

}  // namespace vek
