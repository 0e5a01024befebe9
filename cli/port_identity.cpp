/*
 * Finds two names of one device by comparing their PortIdentity keys, computed once per name.
 */
#include "cli/port_identity.h"

namespace vek::cli {

std::optional<std::pair<std::string, std::string>> FindSamePort(const std::vector<std::string>& ports) {
  std::vector<std::string> keys;
  keys.reserve(ports.size());
  for (const auto& port : ports) keys.push_back(PortIdentity(port));
  // The earliest repeat wins: keys A, B, B, A give the second and third names, not the first and
  // last.
  for (size_t later = 1; later < ports.size(); ++later)
    for (size_t earlier = 0; earlier < later; ++earlier)
      if (keys[earlier] == keys[later]) return std::make_pair(ports[earlier], ports[later]);
  return std::nullopt;
}

}  // namespace vek::cli
