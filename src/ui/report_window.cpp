#include "ui/report_window.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <utility>

#include "link/run_options.h"
#include "ui/design_font.h"
#include "ui/design_units.h"

namespace vek {

namespace {

// The report window was laid out at 96 pixels per inch, unlike the other windows.
constexpr int kReportDesignDpi = 96;
constexpr int kDesignWidth = 472;
constexpr int kDesignHeight = 186;
constexpr int kDesignFontHeight = 10;

// The top edge that puts this window right under the main window's outer frame.
int DockedTop(const QWidget& mainWindow) {
  const QRect frame = mainWindow.frameGeometry();
  return frame.top() + frame.height();
}

}  // namespace

// A title bar but no system menu, so the user cannot close the log the program keeps.
TfrmProtocol::TfrmProtocol(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Memo1(new QPlainTextEdit(this)),
      clock_([] { return QTime::currentTime(); }) {
  setWindowTitle(QStringLiteral("Report"));
  setFont(DesignFont(DesignToPixels(kDesignFontHeight, kReportDesignDpi)));

  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);

  resize(DesignToPixels(kDesignWidth, kReportDesignDpi), DesignToPixels(kDesignHeight, kReportDesignDpi));
}

void TfrmProtocol::FormCreate(const QWidget& mainWindow) {
  const QRect mainFrame = mainWindow.frameGeometry();
  move(frameGeometry().left(), DockedTop(mainWindow));
  move(mainFrame.left(), DockedTop(mainWindow));
  // Sizes are outer sizes, the main window's width and the designed height. Before it is
  // first shown this window has no frame yet; it will get a title bar and borders like the
  // main window's, so its frame is taken to be that big.
  const bool frameKnown = frameGeometry() != geometry();
  const QSize frame = frameKnown ? frameGeometry().size() - size() : mainFrame.size() - mainWindow.size();
  resize(mainFrame.width() - frame.width(), DesignToPixels(kDesignHeight, kReportDesignDpi) - frame.height());
  Clear();
  if (ExpertLevel.load() > 0) show();
}

void TfrmProtocol::Add(const QString& sLine) {
  Memo1->appendPlainText(clock_().toString(QStringLiteral("hh-mm-ss")) + QStringLiteral(" -> ") + sLine);
  Memo1->moveCursor(QTextCursor::End);
  Memo1->ensureCursorVisible();
}

void TfrmProtocol::Clear() { Memo1->clear(); }

QStringList TfrmProtocol::Lines() const {
  QStringList lines;
  const QTextDocument* document = Memo1->document();
  if (document->isEmpty()) return lines;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

void TfrmProtocol::FollowMainWindow(const QWidget& mainWindow) {
  const int top = DockedTop(mainWindow);
  const int left = mainWindow.frameGeometry().left();
  const QRect frame = frameGeometry();
  if (frame.top() == top && frame.left() == left) return;
  move(frame.left(), top);
  move(left, top);
}

void TfrmProtocol::SetClock(std::function<QTime()> clock) { clock_ = std::move(clock); }

}  // namespace vek
