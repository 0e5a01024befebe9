// The worker's notifications as the window shows them: report line, status text, message
// box, progress bar, application title, beep, the end of a run and the two repeats. The
// session decides what follows each (session/update_session.h); the window shows it.
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/notification_text.h"
#include "app/update_record_file.h"
#include "gui/application_title.h"
#include "gui/main_window.h"
#include "gui/window_notification_target.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"
#include "ports/port_open_hint.h"

namespace vek {

namespace {

constexpr int kProgressDone = 100;

}  // namespace

void TfrmMain::customEvent(QEvent* event) {
  if (event->type() != NotificationEvent::EventType()) {
    QMainWindow::customEvent(event);
    return;
  }
  const auto notice = target_->Take(static_cast<const NotificationEvent&>(*event));
  if (!session_ || session_->done()) return;
  FollowStep(session_->Handle(notice.code, notice.value, std::chrono::system_clock::now(), target_->openFailure()));
}

void TfrmMain::FollowStep(const SessionStep& step) {
  if (step.kind == SessionStep::Kind::Pause) repeatTimer_->start(step.pause);
}

void TfrmMain::SessionNotification(int32_t code, int32_t value, const FailureHint* hint) {
  switch (code) {
    case note::kSuccess:
      ProgressBar1->setValue(kProgressDone);
      FinishUpdate();
      break;
    case note::kError:
      FinishUpdate();
      env_.user->Beep();
      break;
    case note::kCommunicationRepeat: {
      // Unlike every other reaction the status comes before the report line. The window
      // stays Running through the pause: the new worker takes over from the failed one.
      const auto message = DescribeNotification(note::kCommunicationRepeat, value, {});
      const QString text = QString::fromStdString(message ? message->text : std::string());
      SetStatus(text);
      AddReport(text);
      return;
    }
    default: break;
  }

  const auto message = DescribeNotification(code, value, FPort);
  QString text = message ? QString::fromStdString(message->text) : QString();
  if (message) {
    if (message->outputs.report) AddReport(text);
    if (message->outputs.status) SetStatus(text);
  }
  // Why the port did not open and what to do, on a line of its own below the text; a
  // failure the worker could not tell anything of has nothing to add.
  if (hint != nullptr && hint->cause != PortOpenCauseName(PortOpenCause::Unknown) && !hint->text.empty()) {
    const QString line = QString::fromStdString(hint->text);
    AddReport(line);
    text += QStringLiteral("\r\n") + line;
  }
  // A run's closing box stands until the user dismisses it: it comes once the session has
  // written the run's record entry (SessionFinished), so that the record exists meanwhile.
  if (message && message->outputs.messageBox) {
    if (code == note::kSuccess || code == note::kError)
      pendingBox_ = text;
    else
      ShowMessageBox(text);
  }

  if (code == note::kProgress) {
    ProgressBar1->setValue(std::clamp(value, ProgressBar1->minimum(), ProgressBar1->maximum()));
    SetApplicationTitle(*this, QString::asprintf("%d%%", ProgressBar1->value()));
  }
}

void TfrmMain::ShowPendingBox() {
  if (pendingBox_.isEmpty()) return;
  const QString text = std::exchange(pendingBox_, QString());
  ShowMessageBox(text);
}

void TfrmMain::SessionFinished(const SessionOutcome& outcome) {
  if (outcome.recordProblem && !recordToldEarly_)
    AddReport(QString::fromStdString("The update record " + PathToUtf8(session_->request().recordPlace) +
                                     " was not written: " + *outcome.recordProblem));
  // The report's last line: what the user is to do next.
  if (outcome.leftInBootloader) AddReport(QString::fromStdString(outcome.leftInBootloader->text));
  ShowPendingBox();
}

}  // namespace vek
