// Sizes of the windows are designed in fixed units at a nominal pixel density; the screen
// the program runs on decides how many pixels they take.
#pragma once

namespace vek {

// The design density of the main and overview windows; the report window was laid out at 96.
inline constexpr int kDesignDpi = 120;

// `units` at `designDpi` in pixels of the primary screen (its logical DPI), rounded to the
// nearest pixel. Without a screen (no GUI application yet) 96 DPI is assumed.
int DesignToPixels(int units, int designDpi = kDesignDpi);

}  // namespace vek
