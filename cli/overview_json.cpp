/*
 * Writes one JSON line per firmware source, pairing the raw numbers of its header with the words
 * of the overview row made from that same header. All lines share the caller's time.
 */
#include "cli/overview_json.h"

#include <nlohmann/json.hpp>

#include "app/update_record_facts.h"
#include "cli/json_objects.h"
#include "firmware/catalogue.h"
#include "ui/firmware_overview.h"

namespace vek::cli {

std::string OverviewJson(const std::string& fileName, std::chrono::system_clock::time_point at) {
  std::string lines;
  for (const int32_t source : OverviewSources()) {
    const TBl3FileHeader h = FWGetHeader(source);
    // The columns are taken by position: 0 class, 1 version, 2 platform, 3 print, 4 date. A new
    // order in OverviewRow must be followed here.
    const auto row = OverviewRow(h);
    nlohmann::json j = JsonObject("image", at);
    j["name"] = source == kSourceLoadedFile ? fileName : std::string("embedded");
    j["class"] = h.vek_class;
    j["class_name"] = row[0];
    j["version"] = row[1];
    j["platform"] = h.vek_platform;
    j["platform_name"] = row[2];
    j["print"] = h.vek_print;
    j["print_name"] = row[3];
    j["date"] = row[4];
    // The overview's "BL" column, "3.0", is these two.
    j["bootloader"] = h.vek_bl;
    j["bootloader_version"] = h.vek_bl_ver;
    j["sha256"] = ImageRecordsDigest(source);
    lines += JsonLine(j) + "\n";
  }
  return lines;
}

}  // namespace vek::cli
