// What the main window asks of the person in front of it: questions, boxes, the file
// dialog and the beep. Kept behind one interface so that tests answer for the user.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace vek {

class UserInteraction {
 public:
  virtual ~UserInteraction() = default;

  // A modal question titled "Confirm" with the buttons "Yes" and "No"; true only for Yes.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
  // The plain information box: one OK button, `title` (the application title) as its title.
  virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text) = 0;
  // The box for an error that ended a handler, titled like the information box.
  virtual void ShowError(QWidget* parent, const QString& title, const QString& text) = 0;
  // The open-file dialog without a filter; nothing when the user cancels.
  virtual std::optional<QString> ChooseFile(QWidget* parent, const QString& initialDir) = 0;
  // The system's default sound.
  virtual void Beep() = 0;
};

// The Qt boxes and the Qt file dialog. With the environment variable VEK_GUI_TRACE set to 1,
// every box also writes its title and text to stderr, so that a script driving the program
// can read what it was told.
std::shared_ptr<UserInteraction> MakeQtUserInteraction();

}  // namespace vek
