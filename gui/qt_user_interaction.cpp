#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/user_interaction.h"

namespace vek {

namespace {

constexpr const char* kTraceVariable = "VEK_GUI_TRACE";

bool TraceBoxes() {
  const char* value = std::getenv(kTraceVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void Trace(const char* kind, const QString& title, const QString& text) {
  if (!TraceBoxes()) return;
  // One line per box; the line break of a two-line question stays readable as " | ".
  QString flat = text;
  flat.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
  std::fprintf(stderr, "vek720-firmware-update: %s [%s] %s\n", kind, title.toUtf8().constData(),
               flat.toUtf8().constData());
  std::fflush(stderr);
}

// The program's texts break their lines the Windows way; a Qt label wants a plain line feed.
QString ForDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// A box centred on the screen, as the program's boxes always were, not on its parent.
void CentreOnScreen(QMessageBox& box) {
  box.adjustSize();
  if (const QScreen* screen = box.screen()) {
    const QRect area = screen->availableGeometry();
    box.move(area.center() - box.rect().center());
  }
}

class QtUserInteraction final : public UserInteraction {
 public:
  bool Confirm(QWidget* parent, const QString& text) override {
    Trace("confirm", QStringLiteral("Confirm"), text);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), ForDisplay(text), QMessageBox::NoButton,
                    parent);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    CentreOnScreen(box);
    box.exec();
    const bool answer = box.clickedButton() == yes;
    Trace("answer", QStringLiteral("Confirm"), answer ? QStringLiteral("Yes") : QStringLiteral("No"));
    return answer;
  }

  void ShowMessage(QWidget* parent, const QString& title, const QString& text) override {
    Trace("message", title, text);
    Show(QMessageBox::NoIcon, parent, title, text);
  }

  void ShowError(QWidget* parent, const QString& title, const QString& text) override {
    Trace("error", title, text);
    Show(QMessageBox::Critical, parent, title, text);
  }

  std::optional<QString> ChooseFile(QWidget* parent, const QString& initialDir) override {
    const QString name = QFileDialog::getOpenFileName(parent, QString(), initialDir);
    if (name.isEmpty()) return std::nullopt;
    return name;
  }

  void Beep() override { QApplication::beep(); }

 private:
  static void Show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(icon, title, ForDisplay(text), QMessageBox::Ok, parent);
    CentreOnScreen(box);
    box.exec();
  }
};

}  // namespace

std::shared_ptr<UserInteraction> MakeQtUserInteraction() { return std::make_shared<QtUserInteraction>(); }

}  // namespace vek
