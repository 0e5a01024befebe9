// The worker's notifications as the window shows them: report line, status text, message
// box, progress bar, application title, beep, the end of a run and the two repeats.
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/notification_text.h"
#include "app/update_outcome.h"
#include "app/update_record_file.h"
#include "gui/application_title.h"
#include "gui/main_window.h"
#include "gui/window_notification_target.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"

namespace vek {

namespace {

// Before a run that lost contact with the logger is repeated: the logger, which may still
// be busy with the last frame or restarting, gets time to listen for frames again.
constexpr std::chrono::milliseconds kCommunicationRepeatDelay{1500};

constexpr int kProgressDone = 100;

}  // namespace

void TfrmMain::customEvent(QEvent* event) {
  if (event->type() != NotificationEvent::EventType()) {
    QMainWindow::customEvent(event);
    return;
  }
  const auto notice = target_->Take(static_cast<const NotificationEvent&>(*event));
  WMUser(notice.code, notice.value);
}

void TfrmMain::WMUser(int32_t code, int32_t value) {
  recordFacts_.Take(code, value);
  switch (code) {
    case note::kSuccess:
      ProgressBar1->setValue(kProgressDone);
      FinishUpdate();
      break;
    case note::kError:
      FinishUpdate();
      env_.user->Beep();
      break;
    case note::kCommunicationRepeat:
      RepeatAfterCommunicationError(value);
      return;
    default: break;
  }

  // The window repeats after every echo that differed; any other error ends the run.
  const bool repeatsAfterEcho = code == note::kError && value == err::kEchoMismatch;
  const bool runEnds = (code == note::kSuccess || code == note::kError) && !repeatsAfterEcho;
  const auto message = DescribeNotification(code, value, cbxPort->currentText().toStdString());
  const QString text = message ? QString::fromStdString(message->text) : QString();
  if (message) {
    if (!message->text.empty()) recordFacts_.SetFinalMessage(message->text);
    if (message->outputs.report) AddReport(text);
    if (message->outputs.status) SetStatus(text);
  }
  // Before the closing box, which stands until the user dismisses it: the record then exists
  // while it is shown, its end is the run's, and a logout meanwhile does not lose it.
  if (runEnds) RecordRun(code == note::kSuccess ? 0 : ExitStatusForError(value, ReadInfoOnly.load()));
  if (message && message->outputs.messageBox) ShowMessageBox(text);

  if (code == note::kProgress) {
    ProgressBar1->setValue(std::clamp(value, ProgressBar1->minimum(), ProgressBar1->maximum()));
    SetApplicationTitle(*this, QString::asprintf("%d%%", ProgressBar1->value()));
  }
  if (repeatsAfterEcho) StartUpdate(0);
}

void TfrmMain::RecordRun(int status) {
  const std::filesystem::path place = env_.recordPath();
  if (place.empty()) return;
  UpdateRecordEntry entry = recordFacts_.Finish(status, ReadInfoOnly.load(), recordFileName_);
  if (!recordAdapter_.empty()) entry.adapter = recordAdapter_;
  const auto problem = AppendUpdateRecord(place, std::move(entry));
  if (problem)
    AddReport(QString::fromStdString("The update record " + PathToUtf8(place) + " was not written: " + *problem));
}

// Unlike every other reaction the status comes before the report line. The window stays
// Running through the wait: the new worker takes over from the failed one.
void TfrmMain::RepeatAfterCommunicationError(int32_t cmd) {
  const auto message = DescribeNotification(note::kCommunicationRepeat, cmd, {});
  const QString text = QString::fromStdString(message ? message->text : std::string());
  SetStatus(text);
  AddReport(text);
  // A cancel asked for during the failed run, or during the wait, stops the new run too.
  repeatCancel_ = CancelRequested.load();
  repeatCmd_ = cmd;
  // Waiting on a timer keeps the window responsive, and "Cancel" usable, meanwhile.
  repeatTimer_->start(kCommunicationRepeatDelay);
}

}  // namespace vek
