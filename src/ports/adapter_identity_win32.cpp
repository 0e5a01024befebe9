// The adapter's identity on Windows, from the device records SetupAPI keeps: the device whose
// "PortName" is the port, and up its parents the USB device (USB\VID_xxxx&PID_yyyy\<serial>),
// whose instance id holds the ids and the serial number, with its maker and the name it reports
// on the bus; the location path is the port's interface's where it has one (usb_device_nodes.h).
// A device without a serial number of its own gets an id that Windows makes up (with '&' in
// it), which is no serial number.
#include "firmware/windows_prelude.h"
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/utf16_win32.h"
#include "link/serial_port.h"
#include "ports/adapter_identity_reader.h"
#include "ports/usb_device_nodes.h"

namespace vek {

namespace {

// The port of a usb-serial driver (FTDIBUS\...) sits below the USB device, that of a composite
// device's ACM function below its interface (USB\...&MI_00) and that below the device.
constexpr int kMaxLevelsToUsbDevice = 4;

// DEVPKEY_Device_BusReportedDeviceDesc and DEVPKEY_Device_LocationPaths, spelt out so that no
// GUID needs defining in this file.
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
const DEVPROPKEY kLocationPaths = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 37};

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

std::string Bounded(std::wstring_view text) { return Utf16ToUtf8(text.substr(0, std::min(text.size(), kMaxIdentityField))); }

// A string (or the first of several) from a registry-typed buffer, without trusting its end.
std::wstring FirstString(const std::vector<BYTE>& buffer, DWORD bytes) {
  const auto* text = reinterpret_cast<const wchar_t*>(buffer.data());
  const std::size_t count = std::min<std::size_t>(bytes, buffer.size()) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < count && text[length] != L'\0') ++length;
  return std::wstring(text, length);
}

std::wstring RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::vector<BYTE> buffer(kMaxIdentityField * sizeof(wchar_t) * 2);
  DWORD type = 0, bytes = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), &bytes))
    return {};
  if (type != REG_SZ && type != REG_MULTI_SZ) return {};
  return FirstString(buffer, bytes);
}

// A text (or the first of a list) kept as a device property.
std::wstring DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, const DEVPROPKEY& key) {
  std::vector<BYTE> buffer(kMaxIdentityField * sizeof(wchar_t) * 2);
  DEVPROPTYPE type = 0;
  DWORD bytes = 0;
  if (!SetupDiGetDevicePropertyW(set, &device, &key, &type, buffer.data(), static_cast<DWORD>(buffer.size()),
                                 &bytes, 0) ||
      (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST))
    return {};
  return FirstString(buffer, bytes);
}

// The record SetupAPI keeps of the device `id`, open for the object's length.
class DeviceRecord {
 public:
  explicit DeviceRecord(const std::wstring& id) : set_(SetupDiCreateDeviceInfoList(nullptr, nullptr)) {
    device_.cbSize = sizeof device_;
    open_ = set_ != INVALID_HANDLE_VALUE && SetupDiOpenDeviceInfoW(set_, id.c_str(), nullptr, 0, &device_);
  }
  ~DeviceRecord() {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceRecord(const DeviceRecord&) = delete;
  DeviceRecord& operator=(const DeviceRecord&) = delete;

  std::wstring Registry(DWORD property) { return open_ ? RegistryProperty(set_, device_, property) : std::wstring(); }
  std::wstring Property(const DEVPROPKEY& key) { return open_ ? DeviceProperty(set_, device_, key) : std::wstring(); }

 private:
  HDEVINFO set_;
  SP_DEVINFO_DATA device_{};
  bool open_ = false;
};

std::wstring PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  std::vector<BYTE> buffer(64 * sizeof(wchar_t));
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(buffer.size());
  const LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type, buffer.data(), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return FirstString(buffer, bytes);
}

std::wstring InstanceId(DEVINST node) {
  std::vector<wchar_t> id(MAX_DEVICE_ID_LEN + 1);
  if (CM_Get_Device_IDW(node, id.data(), static_cast<ULONG>(id.size()), 0) != CR_SUCCESS) return {};
  return id.data();
}

// Four hex digits after `key` ("VID_") in an instance id, lower case; empty when absent.
std::string HexAfter(const std::wstring& upperId, const wchar_t* key) {
  const std::size_t at = upperId.find(key);
  if (at == std::wstring::npos) return {};
  const std::size_t start = at + std::wcslen(key);
  if (upperId.size() < start + 4) return {};
  std::string hex;
  for (std::size_t i = start; i < start + 4; ++i) {
    if (!std::iswxdigit(upperId[i])) return {};
    hex += static_cast<char>(std::tolower(static_cast<int>(upperId[i])));
  }
  return hex;
}

// Fills what the USB device `id` tells, with what SetupAPI keeps about it.
void ReadUsbDevice(const std::wstring& id, AdapterIdentity& identity) {
  const std::wstring upper = Upper(id);
  identity.vendorId = HexAfter(upper, L"VID_");
  identity.productId = HexAfter(upper, L"PID_");
  const std::size_t lastPart = id.rfind(L'\\');
  if (lastPart != std::wstring::npos && id.find(L'&', lastPart) == std::wstring::npos)
    identity.serialNumber = Bounded(std::wstring_view(id).substr(lastPart + 1));

  DeviceRecord device(id);
  identity.manufacturer = Bounded(device.Registry(SPDRP_MFG));
  std::wstring product = device.Property(kBusReportedDeviceDesc);
  if (product.empty()) product = device.Registry(SPDRP_DEVICEDESC);
  identity.product = Bounded(product);
}

// The first of the node's location paths (PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(1)).
std::string LocationPathOf(const std::wstring& id) {
  DeviceRecord device(id);
  std::wstring path = device.Property(kLocationPaths);
  if (path.empty()) path = device.Registry(SPDRP_LOCATION_PATHS);
  return Bounded(path);
}

// The port's name as the registry's PortName holds it: "COM5" for "com5" and "\\.\COM5".
std::wstring PlainPortName(const std::string& portName) {
  std::string name = portName;
  const std::string devicePrefix = "\\\\.\\";
  if (name.rfind(devicePrefix, 0) == 0) name.erase(0, devicePrefix.size());
  const std::optional<std::wstring> wide = Utf8ToUtf16(name);
  return wide ? Upper(*wide) : std::wstring();
}

}  // namespace

AdapterIdentity ReadAdapterIdentity(const std::string& portName) {
  AdapterIdentity identity;
  const std::wstring wanted = PlainPortName(portName);
  if (wanted.empty()) return identity;
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return identity;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    if (Upper(PortNameOf(set, device)) != wanted) continue;
    std::vector<std::wstring> ids;
    DEVINST node = device.DevInst;
    for (int level = 0; level < kMaxLevelsToUsbDevice; ++level) {
      ids.push_back(InstanceId(node));
      DEVINST parent = 0;
      if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
      node = parent;
    }
    const UsbDeviceNodes nodes = FindUsbDeviceNodes(ids);
    if (nodes.identity) ReadUsbDevice(ids[*nodes.identity], identity);
    if (nodes.location) identity.physicalPath = LocationPathOf(ids[*nodes.location]);
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return identity;
}

}  // namespace vek
