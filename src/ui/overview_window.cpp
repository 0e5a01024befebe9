#include "ui/overview_window.h"

#include <QHeaderView>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/design_units.h"
#include "ui/firmware_overview.h"

namespace vek {

namespace {

// Design sizes, in units at 120 pixels per inch.
constexpr int kDesignClientWidth = 318;
constexpr int kDesignClientHeight = 209;
constexpr int kPanelHeight = 37;
constexpr int kButtonLeft = 13;
constexpr int kButtonTop = 7;
constexpr int kButtonWidth = 98;
constexpr int kButtonHeight = 24;

// Room beside the widest text of a column, and beside the columns for the frame and a
// scroll bar, so that no text is cut.
constexpr int kColumnPadding = 5;
constexpr int kClientWidthPadding = 30;

}  // namespace

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent),
      ListView1(new QTreeWidget(this)),
      Panel1(new QWidget(this)),
      Button1(new QPushButton(Panel1)) {
  setWindowTitle(QStringLiteral("Overview"));

  ListView1->setObjectName(QStringLiteral("ListView1"));
  QStringList captions;
  for (const char* caption : kOverviewColumns) captions << QString::fromLatin1(caption);
  ListView1->setColumnCount(static_cast<int>(captions.size()));
  ListView1->setHeaderLabels(captions);
  // A flat list of rows, not a tree; nothing to edit, sort or expand.
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSortingEnabled(false);
  ListView1->header()->setSectionsClickable(false);
  ListView1->header()->setStretchLastSection(false);

  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(DesignToPixels(kPanelHeight));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setText(QStringLiteral("OK"));
  Button1->setGeometry(DesignToPixels(kButtonLeft), DesignToPixels(kButtonTop), DesignToPixels(kButtonWidth),
                       DesignToPixels(kButtonHeight));
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ListView1);
  layout->addWidget(Panel1);

  resize(DesignToPixels(kDesignClientWidth), DesignToPixels(kDesignClientHeight));
}

int TfrmInfo::Execute(int ALeft, int ATop, int AWidth, int AHeight) {
  Fill(ALeft, ATop, AWidth, AHeight);
  return exec();
}

void TfrmInfo::Fill(int ALeft, int ATop, int /*AWidth*/, int AHeight) {
  ListView1->clear();
  for (const TBl3FileHeader& header : OverviewHeaders()) AddHeaderRow(header);

  move(ALeft, ATop);
  resize(AutoSizeColumns() + kClientWidthPadding, AHeight - FrameHeight());
  Button1->setFocus();
}

int TfrmInfo::FrameHeight() const {
  if (frameGeometry() != geometry()) return frameGeometry().height() - height();
  // Not shown yet, so no frame yet: it will get a title bar and borders like its parent's.
  const QWidget* parent = parentWidget();
  if (parent == nullptr) return 0;
  const QWidget* window = parent->window();
  return window->frameGeometry().height() - window->height();
}

void TfrmInfo::AddHeaderRow(const TBl3FileHeader& header) {
  QStringList texts;
  for (const std::string& text : OverviewRow(header)) texts << QString::fromStdString(text);
  ListView1->addTopLevelItem(new QTreeWidgetItem(texts));
}

int TfrmInfo::AutoSizeColumns() {
  int sum = 0;
  for (int column = 0; column < ListView1->columnCount(); ++column) {
    const int headerFit = ListView1->header()->sectionSizeHint(column);
    // QTreeView hides the view's public content measure; -1 without rows.
    const int contentFit = static_cast<const QAbstractItemView*>(ListView1)->sizeHintForColumn(column);
    ListView1->setColumnWidth(column, std::max(headerFit, contentFit) + kColumnPadding);
    sum += ListView1->columnWidth(column);
  }
  return sum;
}

}  // namespace vek
