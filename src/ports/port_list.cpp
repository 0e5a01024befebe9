/*
 * Picks the virtual COM ports out of a port map by comparing the start of each kernel name with a
 * lower-case prefix, folding only ASCII letters so that the locale plays no part.
 */
#include "ports/port_list.h"

#include <string_view>

namespace vek {

std::vector<std::string> GetComPorts(const PortMap& map) {
  constexpr std::string_view kVcpPrefix = "\\device\\vcp";
  std::vector<std::string> ports;
  for (const auto& entry : map) {
    if (entry.kernelName.size() < kVcpPrefix.size()) continue;
    bool match = true;
    for (size_t i = 0; i < kVcpPrefix.size() && match; ++i) {
      char c = entry.kernelName[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == kVcpPrefix[i];
    }
    if (match) ports.push_back(entry.portName);
  }
  return ports;
}

}  // namespace vek
