#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <exception>

#include "app/notification_text.h"
#include "app/run_options_reader.h"
#include "app/update_record_file.h"
#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"
#include "gui/application_title.h"
#include "gui/file_name_text.h"
#include "gui/gui_trace.h"
#include "gui/window_notification_target.h"
#include "link/run_options.h"
#include "ports/adapter_identity_reader.h"
#include "ports/adapter_names.h"
#include "ui/port_change_monitor.h"
#include "ui/report_window.h"

namespace vek {

namespace {

// Parameter that presets the port name, at every level (for the demo and scripted runs).
constexpr const char* kPortParameter = "port:";

MainWindowEnvironment WithDefaults(MainWindowEnvironment env) {
  if (!env.isInternal) env.isInternal = &IsInternal;
  if (!env.portMap) env.portMap = &ReadSystemPortMap;
  if (!env.adapterOf) env.adapterOf = &ReadAdapterIdentity;
  if (!env.recordPath) env.recordPath = &DefaultRecordPath;
  if (!env.isApplicationActive)
    env.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  if (!env.user) env.user = MakeQtUserInteraction();
  if (!env.portChanges)
    env.portChanges = [](QObject* parent) -> PortChangeSource* { return new PortChangeMonitor(parent); };
  return env;
}

}  // namespace

MainWindowEnvironment DesktopEnvironment() {
  MainWindowEnvironment env;
  for (const QString& arg : QCoreApplication::arguments()) env.args.push_back(arg.toStdString());
  return WithDefaults(std::move(env));
}

TfrmMain::TfrmMain(MainWindowEnvironment env, QWidget* parent)
    : QMainWindow(parent),
      env_(WithDefaults(std::move(env))),
      target_(new WindowNotificationTarget(this)),
      view_(std::make_unique<SessionView>(*this)) {
  CreateControls();
  repeatTimer_ = new QTimer(this);
  repeatTimer_->setSingleShot(true);
  // Waiting on a timer keeps the window responsive, and "Cancel" usable, during a pause.
  connect(repeatTimer_, &QTimer::timeout, this, [this] {
    if (session_) FollowStep(session_->Resume());
  });
  connect(env_.portChanges(this), &PortChangeSource::deviceChange, this, &TfrmMain::WMDeviceChange);
  FormCreate();
}

TfrmMain::~TfrmMain() {
  WindowNotificationTarget::Release(target_);
  SetBusyCursor(false);
}

void TfrmMain::SetForms(TfrmInfo* frmInfo, TfrmProtocol* frmProtocol) {
  frmInfo_ = frmInfo;
  frmProtocol_ = frmProtocol;
}

NotificationTarget* TfrmMain::Target() const { return target_; }

QString TfrmMain::StatusText() const { return statusPanel_->text(); }

int TfrmMain::ClientHeight() const { return height() - menuBar()->height(); }

void TfrmMain::FormCreate() {
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  // The program's folder: where firmware files are kept next to it.
  openDialogDir_ = QCoreApplication::applicationDirPath();
  const bool internal = env_.isInternal();
  chkReadInfoOnly->setChecked(false);
  chkReadInfoOnly->setVisible(internal);
  ApplyRunOptions(env_.args, internal);
  LayOutByExpertLevel();
  FitClientHeight();

  connect(cbxPort, &QComboBox::currentTextChanged, this, [](const QString& text) { TracePortField(text); });
  FillPortList();
  if (cbxPort->count() > 0) {
    cbxPort->setCurrentIndex(0);
    cbxPort->setEditText(cbxPort->itemText(0));
  }
  const std::string presetPort = GetParamValue(env_.args, kPortParameter, "");
  if (!presetPort.empty()) cbxPort->setEditText(QString::fromStdString(presetPort));

  SetStatus(FormatMemory.load() ? QStringLiteral("F") : QString());
  FinishUpdate();

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfrmMain::btnProgClick() {
  if (FormatMemory.load()) {
    if (!Ask("This update clears all measurements!", "Do you really continue ?")) return;
  } else if (ExpertLevel.load() == 0) {
    if (!Ask("Do you save your measurements ?", "Do you really continue without saving ?")) return;
  }
  PrepareUpdate(nullptr);
  StartUpdate();
}

void TfrmMain::btnFileClick() {
  const std::optional<QString> chosen = env_.user->ChooseFile(this, openDialogDir_);
  if (!chosen) return;
  // One read for the whole run: the header checked here, the header that chooses the image
  // and the records that are sent all come from these bytes, whatever happens to the file.
  const FirmwareFileContent content = ReadFirmwareFileContent(FirmwareFileName(*chosen));
  // A file whose header cannot be read would start a run from the embedded image with the
  // previous run's port: refuse it and say why instead, before the report is cleared.
  if (const std::optional<FirmwareFileError> problem = FirmwareHeaderError(content)) {
    ShowMessageBox(FirmwareErrorText(problem->what()));
    return;
  }
  try {
    if (!PrepareUpdate(&content)) return;
  } catch (const std::exception& e) {
    ShowErrorBox(FirmwareErrorText(e.what()));
    return;
  }
  StartUpdate();
}

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::btnCancelClick() { CancelRequested = true; }

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (IsRunning() && !Ask("The update is not finished!", "Do you really close the program ?")) {
    event->ignore();
    return;
  }
  event->accept();
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (frmProtocol_ != nullptr) frmProtocol_->FollowMainWindow(*this);
}

// The window system gives the window its frame only once it is shown, so the report window
// placed at creation goes under the frame that the window really has, once it has it.
void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  QMetaObject::invokeMethod(
      this, [this] { if (frmProtocol_ != nullptr) frmProtocol_->FollowMainWindow(*this); }, Qt::QueuedConnection);
}

bool TfrmMain::PrepareUpdate(const FirmwareFileContent* firmwareFile) {
  if (frmProtocol_ != nullptr) frmProtocol_->Clear();
  SelectedImage = -1;
  if (firmwareFile != nullptr && !LoadFirmwareFile(*firmwareFile)) return false;
  FPort = cbxPort->currentText().toStdString();
  recordFileName_ = firmwareFile != nullptr ? firmwareFile->FileName : std::string();
  return true;
}

void TfrmMain::StartUpdate() {
  SessionRequest request;
  request.port = FPort;
  // A name of an adapter is looked for among the ports this window offers, at every attempt.
  request.resolve = [portMap = env_.portMap, adapterOf = env_.adapterOf](const std::string& name) {
    if (ParsePortName(name).form == PortNameForm::Device) return PortResolution{name, adapterOf(name), {}};
    return ResolvePortName(name, IdentifyPorts(portMap(), adapterOf));
  };
  request.readInfoOnly = chkReadInfoOnly->isChecked();
  request.firmwareFile = recordFileName_;
  request.policy = kWindowRepeats;
  request.program = "vek720-firmware-update";
  request.version = VEK_VERSION;
  request.recordPlace = env_.recordPath();
  // Told before the logger is touched, so that a line that must keep a record of every unit
  // can stop here rather than learn it at the end; the run goes on all the same.
  recordToldEarly_ = false;
  if (!request.recordPlace.empty()) {
    if (const auto problem = RecordPlaceProblem(request.recordPlace)) {
      AddReport(QString::fromStdString("The update record " + PathToUtf8(request.recordPlace) +
                                       " cannot be written: " + *problem + "; the update goes on without it"));
      recordToldEarly_ = true;
    }
  }
  // A stop asked for before this run was for the last one.
  CancelRequested = false;
  pendingBox_.clear();
  repeatTimer_->stop();
  session_ = std::make_unique<UpdateSession>(std::move(request), *view_, *target_);
  FollowStep(session_->Start());
}

void TfrmMain::AttemptStarted(const std::string& startText) {
  const QString start = QString::fromStdString(startText);
  AddReport(start);
  SetStatus(start);
  ProgressBar1->setValue(0);
  // The key that started the run can stop it: the focus goes from a start button to "Cancel".
  const QWidget* focused = focusWidget();
  const bool startButtonFocused = focused == btnProg || focused == btnFile || focused == btnClose;
  btnProg->setEnabled(false);
  btnClose->hide();
  btnCancel->show();
  if (startButtonFocused) btnCancel->setFocus();
  cbxPort->setEnabled(false);
  // A run reads the loaded firmware and holds the port: no second file load and no second
  // worker while it runs.
  btnFile->setEnabled(false);
  menInfoFile->setEnabled(false);
  SetBusyCursor(true);
  running_ = true;
}

void TfrmMain::FinishUpdate() {
  const bool cancelFocused = focusWidget() == btnCancel;
  btnProg->setEnabled(true);
  btnClose->show();
  btnCancel->hide();
  if (cancelFocused) btnProg->setFocus();
  cbxPort->setEnabled(true);
  btnFile->setEnabled(true);
  menInfoFile->setEnabled(true);
  SetBusyCursor(false);
  running_ = false;
  SetApplicationTitle(*this, QString::fromLatin1(kProgramTitle));
}

void TfrmMain::ShowMessageBox(const QString& text) { env_.user->ShowMessage(this, ApplicationTitle(), text); }

void TfrmMain::ShowErrorBox(const QString& text) { env_.user->ShowError(this, ApplicationTitle(), text); }

void TfrmMain::AddReport(const QString& text) {
  if (frmProtocol_ != nullptr) frmProtocol_->Add(text);
}

void TfrmMain::SetStatus(const QString& text) {
  statusPanel_->setText(text);
  StatusBar1->setToolTip(text);
}

bool TfrmMain::Ask(const char* line1, const char* line2) {
  return env_.user->Confirm(this, QString::fromLatin1(line1) + QStringLiteral("\r\n") + QString::fromLatin1(line2));
}

void TfrmMain::SetBusyCursor(bool busy) {
  if (busy == busyCursor_) return;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  busyCursor_ = busy;
}

}  // namespace vek
