/*
 * Turns firmware image headers into rows of display text, with one function fixing the order of
 * sources that the header list then follows.
 */
#include "ui/firmware_overview.h"

#include <cstdio>

#include "firmware/catalogue.h"
#include "firmware/device_tables.h"

namespace vek {

namespace {

// "major.minor", the minor number with at least `minorDigits` digits ("3.05", "3.0").
std::string VersionText(int major, int minor, int minorDigits) {
  char text[32];
  // The precision pads with zeros but never cuts: minor 5 at two digits gives "05", 12 at one
  // digit stays "12".
  std::snprintf(text, sizeof text, "%d.%.*d", major, minorDigits, minor);
  return text;
}

}  // namespace

std::array<std::string, 6> OverviewRow(const TBl3FileHeader& h) {
  // The order must match kOverviewColumns, since captions and texts are paired only by position.
  return {ClassToStr(h.vek_class),      VersionText(h.vek_verH, h.vek_verL, 2),
          PlatformToStr(h.vek_platform), PrintToStr(h.vek_print),
          h.vek_date,                    VersionText(h.vek_bl, h.vek_bl_ver, 1)};
}

std::vector<int32_t> OverviewSources() {
  std::vector<int32_t> sources;
  if (SelectedImage.load() == kSourceLoadedFile) sources.push_back(kSourceLoadedFile);
  // The count itself is the last source number; a count below kSourceEmbeddedImage adds no rows.
  for (int32_t i = FWImageCount(); i >= kSourceEmbeddedImage; --i) sources.push_back(i);
  return sources;
}

std::vector<TBl3FileHeader> OverviewHeaders() {
  std::vector<TBl3FileHeader> headers;
  // The sources are worked out anew here, so pairing these headers with a separate
  // OverviewSources() call needs an unchanged selection between the two.
  for (const int32_t source : OverviewSources()) headers.push_back(FWGetHeader(source));
  return headers;
}

}  // namespace vek
