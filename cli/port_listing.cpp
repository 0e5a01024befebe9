#include "cli/port_listing.h"

#include "cli/json_objects.h"
#include "cli/visible_text.h"

namespace vek::cli {

namespace {

// An identity line only with what the system told: "usb 0403:6001", the serial number, and
// how the adapter names itself and its maker. Every part is the device's own text: made visible.
std::string AdapterLine(const AdapterIdentity& a) {
  std::string line;
  const auto add = [&line](const std::string& part) { line += (line.empty() ? "" : ", ") + VisibleText(part); };
  if (!a.vendorId.empty() || !a.productId.empty())
    add("usb " + (a.vendorId.empty() ? "?" : a.vendorId) + ":" + (a.productId.empty() ? "?" : a.productId));
  if (!a.serialNumber.empty()) add("serial number " + a.serialNumber);
  std::string name = a.product;
  if (!a.manufacturer.empty()) name += (name.empty() ? "by " : " by ") + a.manufacturer;
  if (!name.empty()) add(name);
  return line;
}

// The names of its adapter that --port takes, as the listing offers them.
std::vector<std::string> AdapterNamesOf(const AdapterIdentity& a) {
  std::vector<std::string> names;
  if (!a.serialNumber.empty()) names.push_back("serial:" + a.serialNumber);
  if (!a.physicalPath.empty()) names.push_back("location:" + a.physicalPath);
  return names;
}

}  // namespace

std::string PortListing(const std::vector<ListedPort>& ports) {
  std::string text;
  for (const ListedPort& p : ports) {
    text += VisibleText(p.port) + "\n";
    if (const std::string adapter = AdapterLine(p.adapter); !adapter.empty()) text += "  adapter: " + adapter + "\n";
    // Ready to paste: Windows location paths hold "#" and parentheses.
    for (const std::string& name : AdapterNamesOf(p.adapter)) text += "  --port " + ShellWord(VisibleText(name)) + "\n";
  }
  return text;
}

std::string PortListingJson(const std::vector<ListedPort>& ports, std::chrono::system_clock::time_point at) {
  std::string lines;
  for (const ListedPort& p : ports) {
    nlohmann::json j = JsonObject("port", at);
    j["port"] = p.port;
    j["adapter"] = AdapterObject(p.adapter, p.port);
    nlohmann::json names = nlohmann::json::array({p.port});
    for (const std::string& name : AdapterNamesOf(p.adapter)) names.push_back(name);
    j["names"] = std::move(names);
    lines += JsonLine(j) + "\n";
  }
  return lines;
}

void ListPorts(const std::vector<ListedPort>& ports, std::FILE* out, std::FILE* err) {
  if (ports.empty()) {
    std::fputs("vek720-update: no serial port of a logger found; plug the logger's adapter in\n", err);
    return;
  }
  std::fputs(PortListing(ports).c_str(), out);
}

}  // namespace vek::cli
