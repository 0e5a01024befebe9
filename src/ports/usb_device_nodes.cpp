#include "ports/usb_device_nodes.h"

#include <cwctype>

namespace vek {

namespace {

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

}  // namespace

UsbDeviceNodes FindUsbDeviceNodes(const std::vector<std::wstring>& instanceIds) {
  UsbDeviceNodes nodes;
  for (std::size_t i = 0; i < instanceIds.size(); ++i) {
    const std::wstring id = Upper(instanceIds[i]);
    if (id.rfind(L"USB\\VID_", 0) != 0) continue;
    // "&MI_" stands in the first part, beside the ids; the last part is the instance's own.
    const std::size_t lastPart = id.rfind(L'\\');
    const bool isInterface = id.substr(0, lastPart).find(L"&MI_") != std::wstring::npos;
    if (!nodes.location) nodes.location = i;
    if (isInterface) {
      if (!nodes.identity) nodes.identity = i;
      continue;
    }
    nodes.identity = i;
    break;
  }
  return nodes;
}

}  // namespace vek
