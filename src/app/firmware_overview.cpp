/*
 * Collects the firmware headers to list and formats a header as six text cells.
 */
#include "app/firmware_overview.h"

#include "app/notification_text.h"
#include "firmware/catalogue.h"
#include "firmware/device_tables.h"

namespace vek {

std::array<std::string, 6> OverviewRow(const TBl3FileHeader& h) {
  // The precision pads the second number to two digits: 2 and 5 give "2.05".
  return {ClassToStr(h.vek_class),      Format("%d.%.2d", h.vek_verH, h.vek_verL),
          PlatformToStr(h.vek_platform), PrintToStr(h.vek_print),
          h.vek_date,                    Format("%d.%d", h.vek_bl, h.vek_bl_ver)};
}

std::vector<TBl3FileHeader> OverviewHeaders() {
  std::vector<TBl3FileHeader> headers;
  if (SelectedImage.load() == 0) headers.push_back(FWGetHeader(0));
  // Counts down to 1, so the highest index comes first; a count of 0 adds nothing.
  for (int32_t i = FWImageCount(); i >= 1; --i) headers.push_back(FWGetHeader(i));
  return headers;
}

}  // namespace vek
