#include "support/fake_user.h"

namespace vek::test {

bool FakeUser::Confirm(QWidget*, const QString& text) {
  questions.push_back(text);
  if (answers.empty()) return defaultAnswer;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakeUser::ShowMessage(QWidget*, const QString& title, const QString& text) {
  messages.push_back({title, text});
  if (whileBoxShown) whileBoxShown(messages.back());
}

void FakeUser::ShowError(QWidget*, const QString& title, const QString& text) {
  errors.push_back({title, text});
  if (whileBoxShown) whileBoxShown(errors.back());
}

std::optional<QString> FakeUser::ChooseFile(QWidget*, const QString&) {
  // Counted before the queue is checked, so cancelled dialogs count too.
  ++fileDialogs;
  if (files.empty()) return std::nullopt;
  QString file = std::move(files.front());
  files.pop_front();
  return file;
}

}  // namespace vek::test
