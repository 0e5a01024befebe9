#include "cli/json_objects.h"

#include <utility>

#include "app/update_record.h"
#include "cli/visible_text.h"

namespace vek::cli {

nlohmann::json JsonObject(std::string_view type, std::chrono::system_clock::time_point at) {
  return {{"schema", kJsonSchema}, {"type", type}, {"time", IsoUtc(at)}};
}

nlohmann::json AdapterObject(const AdapterIdentity& adapter, const std::string& device) {
  nlohmann::json j = nlohmann::json::object();
  const std::pair<const char*, const std::string*> fields[] = {
      {"device", &device},
      {"vendor_id", &adapter.vendorId},
      {"product_id", &adapter.productId},
      {"serial_number", &adapter.serialNumber},
      {"manufacturer", &adapter.manufacturer},
      {"product", &adapter.product},
      {"location", &adapter.physicalPath},
  };
  for (const auto& [name, value] : fields)
    if (!value->empty()) j[name] = *value;
  return j;
}

std::string JsonLine(const nlohmann::json& object) {
  return TerminalSafeJson(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vek::cli
