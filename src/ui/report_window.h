// The report window: a log of the current update, one time-stamped line per event. It sits
// docked under the main window and follows it when the main window moves. Shown only in the
// internal mode, but filled at every level.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <functional>

namespace vek {

class TfrmProtocol : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmProtocol(QWidget* parent = nullptr);

  // Docks the window under the finished main window (its place, outer size and the run
  // options must be final), empties it and shows it when ExpertLevel > 0.
  void FormCreate(const QWidget& mainWindow);

  // Appends "hh-mm-ss -> sLine" (local time of day, 24 hours) and scrolls it into view.
  void Add(const QString& sLine);
  void Clear();
  QStringList Lines() const;

  // For the main window's move handler: puts the window back under the main window's
  // bottom edge, left edges aligned. The width is matched only by FormCreate.
  void FollowMainWindow(const QWidget& mainWindow);

  // The time of day that stamps the lines; the local clock unless a test sets another.
  void SetClock(std::function<QTime()> clock);

  QPlainTextEdit* Memo1;

 private:
  std::function<QTime()> clock_;
};

}  // namespace vek
