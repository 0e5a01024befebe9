// A push button that Enter presses when it has the focus, as on Windows. Qt gives a button in a
// dialog to Enter (its default button) but one in a main window only to the space bar.
#pragma once

#include <QPushButton>

namespace vek {

class EnterPressesButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
};

}  // namespace vek
