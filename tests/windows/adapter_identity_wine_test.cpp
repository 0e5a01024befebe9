// The adapter's identity read through SetupAPI, against a device this test registers in the
// prefix as Windows' FTDI driver would leave it: in the Ports class, its instance id the USB
// device's (USB\VID_0403&PID_6001\<serial>), its "PortName" in the device's key; and the two
// ports of a dual adapter as a CP2105's driver leaves them, each an interface node
// (USB\VID_10C4&PID_EA70&MI_0n\...) with a location path of its own. Wine refuses the location
// path as a registry property but keeps it as a device property, which is where Windows keeps
// it too. Wine links no device to a parent, so the shapes in which the port sits below its
// interface or device are tried in usb_device_nodes_test.cpp. Needs a prefix whose user may
// register devices (Wine's is an administrator); tests/stages/windows-test.sh runs it.
#include "firmware/windows_prelude.h"
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <gtest/gtest.h>

#include <string>

#include "ports/adapter_identity_reader.h"

// In setupapi.dll since Vista, missing from mingw-w64's header.
extern "C" WINSETUPAPI BOOL WINAPI SetupDiSetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE,
                                                            const BYTE*, DWORD, DWORD);

namespace vek {
namespace {

// DEVPKEY_Device_LocationPaths.
const DEVPROPKEY kLocationPaths = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 37};

// GUID_DEVCLASS_PORTS.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A device registered for the test's length, removed with the object.
class RegisteredPort {
 public:
  RegisteredPort(const wchar_t* instanceId, const wchar_t* portName, const wchar_t* maker, const wchar_t* description,
                 const std::wstring& locationPath = {}) {
    set_ = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
    device_.cbSize = sizeof device_;
    ok_ = set_ != INVALID_HANDLE_VALUE &&
          SetupDiCreateDeviceInfoW(set_, instanceId, &kPortsClass, nullptr, nullptr, 0, &device_) &&
          SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr) &&
          SetText(SPDRP_MFG, maker) && SetText(SPDRP_DEVICEDESC, description) &&
          (locationPath.empty() || SetLocationPath(locationPath));
    if (!ok_) return;
    HKEY key = SetupDiCreateDevRegKeyW(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    ok_ = key != INVALID_HANDLE_VALUE &&
          RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                         static_cast<DWORD>((wcslen(portName) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (key != INVALID_HANDLE_VALUE) RegCloseKey(key);
  }
  ~RegisteredPort() {
    if (set_ == INVALID_HANDLE_VALUE) return;
    SetupDiRemoveDevice(set_, &device_);
    SetupDiDestroyDeviceInfoList(set_);
  }
  RegisteredPort(const RegisteredPort&) = delete;
  RegisteredPort& operator=(const RegisteredPort&) = delete;
  bool ok() const { return ok_; }

 private:
  // A list of texts, as Windows keeps the paths: each ended by a NUL, the list by another.
  bool SetLocationPath(const std::wstring& path) {
    const std::wstring list = path + L'\0';
    return SetupDiSetDevicePropertyW(set_, &device_, &kLocationPaths, DEVPROP_TYPE_STRING_LIST,
                                     reinterpret_cast<const BYTE*>(list.c_str()),
                                     static_cast<DWORD>((list.size() + 1) * sizeof(wchar_t)), 0);
  }
  bool SetText(DWORD property, const wchar_t* text) {
    return SetupDiSetDeviceRegistryPropertyW(set_, &device_, property, reinterpret_cast<const BYTE*>(text),
                                             static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool ok_ = false;
};

TEST(AdapterIdentityWineTest, ReadsTheUsbDeviceOfTheComPort) {
  const wchar_t* const hub = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
  {
    RegisteredPort ftdi(L"USB\\VID_0403&PID_6001\\VEKFT0001", L"COM42", L"FTDI", L"FT232R USB UART",
                        std::wstring(hub) + L"#USB(1)");
    // A CH340 has no serial number: Windows makes up an instance id with '&' in it.
    RegisteredPort ch340(L"USB\\VID_1A86&PID_7523\\5&2B6A1C3&0&2", L"COM43", L"wch.cn", L"USB-SERIAL CH340");
    // The two ports of one CP2105, one interface each, on the same hub port.
    RegisteredPort standard(L"USB\\VID_10C4&PID_EA70&MI_00\\6&3A1B2C&0&0000", L"COM44", L"Silicon Labs",
                            L"Silicon Labs Dual CP2105 USB to UART Bridge: Standard COM Port",
                            std::wstring(hub) + L"#USBMI(0)");
    RegisteredPort enhanced(L"USB\\VID_10C4&PID_EA70&MI_01\\6&3A1B2C&0&0001", L"COM45", L"Silicon Labs",
                            L"Silicon Labs Dual CP2105 USB to UART Bridge: Enhanced COM Port",
                            std::wstring(hub) + L"#USBMI(1)");
    for (const RegisteredPort* port : {&ftdi, &ch340, &standard, &enhanced}) ASSERT_TRUE(port->ok()) << GetLastError();

    const struct {
      const char* port;
      AdapterIdentity identity;
    } cases[] = {
        {"COM42", {"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)"}},
        {"com42", {"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)"}},
        {"\\\\.\\COM42", {"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)"}},
        {"COM43", {"1a86", "7523", "", "wch.cn", "USB-SERIAL CH340", ""}},
        {"COM44",
         {"10c4", "ea70", "", "Silicon Labs", "Silicon Labs Dual CP2105 USB to UART Bridge: Standard COM Port",
          "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)"}},
        {"COM45",
         {"10c4", "ea70", "", "Silicon Labs", "Silicon Labs Dual CP2105 USB to UART Bridge: Enhanced COM Port",
          "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(1)"}},
        {"COM4", {}},  // a prefix of every name, and no port of a registered device
        {"COM1", {}},  // Wine's own serial port, which has no device record
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.port);
      EXPECT_EQ(ReadAdapterIdentity(c.port), c.identity);
    }
  }
  EXPECT_TRUE(ReadAdapterIdentity("COM42").empty()) << "a removed device tells nothing";
}

}  // namespace
}  // namespace vek
