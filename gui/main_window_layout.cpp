// The main window's controls, placed as designed: sizes in design units at 120 pixels per
// inch, turned into pixels once, when the window is built.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

#include "gui/enter_presses_button.h"
#include "gui/main_window.h"
#include "link/run_options.h"
#include "ui/design_font.h"
#include "ui/design_units.h"

namespace vek {

namespace {

struct DesignRect {
  int left, top, width, height;
};

QRect ToPixels(const DesignRect& r) {
  return {DesignToPixels(r.left), DesignToPixels(r.top), DesignToPixels(r.width), DesignToPixels(r.height)};
}

constexpr int kClientWidth = 444;
constexpr int kPanelHeight = 201;
constexpr int kBevelHeight = 10;
constexpr int kStatusBarHeight = 19;
constexpr int kFontHeight = 14;
constexpr DesignRect kLabel1{16, 18, 0, 0};
constexpr DesignRect kCbxPort{96, 14, 329, 24};
constexpr DesignRect kProgressBar1{16, 57, 409, 33};
constexpr DesignRect kBtnProg{50, 107, 141, 41};
constexpr DesignRect kBtnFile{126, 107, 65, 41};
constexpr DesignRect kBtnClose{250, 107, 139, 41};
constexpr DesignRect kChkReadInfoOnly{32, 168, 145, 17};
// "Update" and "File" share the width of "Close" with this gap between them, in pixels.
constexpr int kFileButtonGap = 8;

// A bevel that is only a lowered line along its top edge: it parts the menu from the panel.
class TopLineBevel final : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
  }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const DesignRect& place) {
  auto* button = new EnterPressesButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(ToPixels(place));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

void TfrmMain::CreateControls() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(DesignFont(DesignToPixels(kFontHeight)));

  menInfo = menuBar()->addMenu(QStringLiteral("Info"));
  menInfo->setObjectName(QStringLiteral("menInfo"));
  menInfoFirmware = menInfo->addAction(QStringLiteral("Firmware"));
  menInfoFirmware->setObjectName(QStringLiteral("menInfoFirmware"));
  menInfoFile = menInfo->addAction(QStringLiteral("File version"));
  menInfoFile->setObjectName(QStringLiteral("menInfoFile"));

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedSize(DesignToPixels(kClientWidth), DesignToPixels(kPanelHeight));
  setCentralWidget(Panel1);

  Bevel1 = new TopLineBevel(Panel1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setGeometry(0, 0, Panel1->width(), DesignToPixels(kBevelHeight));

  Label1 = new QLabel(QStringLiteral("Comport:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->adjustSize();
  Label1->move(DesignToPixels(kLabel1.left), DesignToPixels(kLabel1.top));

  cbxPort = new QComboBox(Panel1);
  cbxPort->setObjectName(QStringLiteral("cbxPort"));
  cbxPort->setEditable(true);
  // A typed name is used as it is, never added to the list of present ports.
  cbxPort->setInsertPolicy(QComboBox::NoInsert);
  cbxPort->setGeometry(ToPixels(kCbxPort));
  Label1->setBuddy(cbxPort);

  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setGeometry(ToPixels(kProgressBar1));

  btnProg = MakeButton(Panel1, "btnProg", "Update", kBtnProg);
  btnFile = MakeButton(Panel1, "btnFile", "File", kBtnFile);
  btnClose = MakeButton(Panel1, "btnClose", "Close", kBtnClose);
  btnCancel = MakeButton(Panel1, "btnCancel", "Cancel", kBtnClose);
  btnCancel->hide();

  chkReadInfoOnly = new QCheckBox(QStringLiteral("Read info only"), Panel1);
  chkReadInfoOnly->setObjectName(QStringLiteral("chkReadInfoOnly"));
  chkReadInfoOnly->setGeometry(ToPixels(kChkReadInfoOnly));

  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  // One simple panel. A permanent label, unlike the status bar's own message, is not wiped
  // by the menu's status tips; it never widens the fixed window, and the hint shows it whole.
  statusPanel_ = new QLabel(StatusBar1);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusPanel_->setMinimumWidth(1);
  // The status text keeps to the column of the controls above it, not to the window's edge. The
  // label, not the bar, keeps the margin: the frame the style draws around a bar's item stays at
  // the window's edges, where it is no stray line across the bar.
  statusPanel_->setContentsMargins(DesignToPixels(kLabel1.left), 0,
                                   DesignToPixels(kClientWidth - kProgressBar1.left - kProgressBar1.width), 0);
  StatusBar1->addWidget(statusPanel_, 1);
  // The designed height fits a bitmap face whose descenders end inside its cell; the faces that
  // stand in for it, and any face at another scale, reach lower. The bar is never lower than its
  // line of text needs, with the space the status bar keeps above its items.
  StatusBar1->setFixedHeight(std::max(DesignToPixels(kStatusBarHeight), StatusBar1->sizeHint().height()));

  connect(btnProg, &QPushButton::clicked, this, &TfrmMain::btnProgClick);
  connect(btnFile, &QPushButton::clicked, this, &TfrmMain::btnFileClick);
  connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
  connect(menInfoFirmware, &QAction::triggered, this, &TfrmMain::menInfoFirmwareClick);
  connect(menInfoFile, &QAction::triggered, this, &TfrmMain::menInfoFileClick);
}

void TfrmMain::LayOutByExpertLevel() {
  if (ExpertLevel.load() >= 2) {
    menInfoFile->setVisible(true);
    btnFile->setVisible(true);
    btnFile->resize(btnClose->width() / 2, btnFile->height());
    btnProg->resize(btnClose->width() / 2, btnProg->height());
    btnFile->move(btnProg->x() + btnProg->width() + kFileButtonGap, btnFile->y());
  } else {
    menInfoFile->setVisible(false);
    btnFile->setVisible(false);
    btnProg->resize(btnClose->width(), btnProg->height());
  }
}

void TfrmMain::FitClientHeight() {
  // The client area is the panel with the status bar directly under it; the menu bar sits
  // above the client area, as a window's menu does.
  const int clientHeight = Panel1->height() + StatusBar1->height();
  // The main window's layout gives the menu bar its height for the window's width, which the
  // Windows style makes a pixel taller than the bar's size hint.
  int menuHeight = menuBar()->heightForWidth(Panel1->width());
  if (menuHeight < 0) menuHeight = menuBar()->sizeHint().height();
  setFixedSize(Panel1->width(), menuHeight + clientHeight);
}

}  // namespace vek
