// The user, as the tests play it: answers questions from a script and remembers every box,
// file dialog and beep.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "gui/user_interaction.h"

namespace vek::test {

class FakeUser final : public UserInteraction {
 public:
  struct Box {
    QString title;
    QString text;
  };

  bool Confirm(QWidget* parent, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& title, const QString& text) override;
  void ShowError(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<QString> ChooseFile(QWidget* parent, const QString& initialDir) override;
  void Beep() override { ++beeps; }

  // Answers to the next questions, in order; when none is left the answer is `defaultAnswer`.
  std::deque<bool> answers;
  bool defaultAnswer = true;
  // The files the next file dialogs return, in order; nothing left means the user cancels.
  std::deque<QString> files;

  // Called while a message or error box stands, before the user dismisses it.
  std::function<void(const Box&)> whileBoxShown;

  std::vector<QString> questions;
  std::vector<Box> messages;
  std::vector<Box> errors;
  int fileDialogs = 0;
  int beeps = 0;
};

}  // namespace vek::test
