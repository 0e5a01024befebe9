#include "ui/design_font.h"

#include <QFontDatabase>
#include <QString>

#ifdef Q_OS_WIN
#include "firmware/windows_prelude.h"

#include <array>
#endif

namespace vek {

namespace {

const QString kDesignFamily = QStringLiteral("MS Sans Serif");

#ifdef Q_OS_WIN
// The face GDI draws when asked for `family`, sans serif, at `pixelSize`: the face itself
// where it is installed, otherwise the one its substitutes and matching choose.
QString GdiFaceFor(const QString& family, int pixelSize) {
  LOGFONTW request{};
  request.lfHeight = -pixelSize;
  request.lfWeight = FW_NORMAL;
  request.lfCharSet = DEFAULT_CHARSET;
  request.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  family.left(LF_FACESIZE - 1).toWCharArray(request.lfFaceName);
  HFONT font = CreateFontIndirectW(&request);
  HDC dc = CreateCompatibleDC(nullptr);
  QString face;
  if (font != nullptr && dc != nullptr) {
    HGDIOBJ previous = SelectObject(dc, font);
    std::array<wchar_t, LF_FACESIZE> name{};
    const int length = GetTextFaceW(dc, static_cast<int>(name.size()), name.data());
    if (length > 0) face = QString::fromWCharArray(name.data());
    SelectObject(dc, previous);
  }
  if (dc != nullptr) DeleteDC(dc);
  if (font != nullptr) DeleteObject(font);
  return face;
}
#endif

}  // namespace

QFont DesignFont(int pixelSize) {
  QFont font(kDesignFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
#ifdef Q_OS_WIN
  // Qt on Windows matches a family it does not list against its own list only: the style hint
  // finds nothing there when the usual Windows faces are missing (Wine without its fonts), and
  // the first face of the list is taken, a math face, say. The Windows ascent and descent of
  // such a face are several lines high; the line edits centre their text by them, and the text
  // of a field falls outside the field. GDI's own choice is the face the platform means.
  if (!QFontDatabase::hasFamily(kDesignFamily)) {
    const QString face = GdiFaceFor(kDesignFamily, pixelSize);
    if (!face.isEmpty() && QFontDatabase::hasFamily(face)) font.setFamily(face);
  }
#endif
  return font;
}

}  // namespace vek
