// The "Info" menu: the overview of the firmware headers, and the header of a chosen file.
#include <QFileInfo>
#include <exception>

#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"
#include "gui/file_name_text.h"
#include "gui/main_window.h"
#include "ui/overview_window.h"

namespace vek {

void TfrmMain::menInfoFirmwareClick() {
  if (frmInfo_ == nullptr) return;
  const QRect outer = frameGeometry();
  frmInfo_->Execute(outer.left(), outer.top(), outer.width() * 3 / 2, outer.height());
}

void TfrmMain::menInfoFileClick() {
  const std::optional<QString> chosen = env_.user->ChooseFile(this, openDialogDir_);
  if (!chosen) return;
  if (!QFileInfo::exists(*chosen)) return;
  try {
    ReadFirmwareFileHeader(FirmwareFileName(*chosen));
  } catch (const std::exception& e) {
    ShowErrorBox(FirmwareErrorText(e.what()));
    return;
  }
  SelectedImage = 0;
  menInfoFirmwareClick();
}

}  // namespace vek
