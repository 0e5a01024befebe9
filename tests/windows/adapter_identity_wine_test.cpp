// The adapter's identity read through SetupAPI, against a device this test registers in the
// prefix as Windows' FTDI driver would leave it: in the Ports class, its instance id the USB
// device's (USB\VID_0403&PID_6001\<serial>), its "PortName" in the device's key. Wine keeps no
// location paths (setting one fails), so that field is not asked for here. Needs a prefix whose
// user may register devices (Wine's is an administrator); tests/stages/windows-test.sh runs it.
#include "firmware/windows_prelude.h"
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <gtest/gtest.h>

#include <string>

#include "ports/adapter_identity_reader.h"

namespace vek {
namespace {

// GUID_DEVCLASS_PORTS.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A device registered for the test's length, removed with the object.
class RegisteredPort {
 public:
  RegisteredPort(const wchar_t* instanceId, const wchar_t* portName, const wchar_t* maker, const wchar_t* description) {
    set_ = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
    device_.cbSize = sizeof device_;
    ok_ = set_ != INVALID_HANDLE_VALUE &&
          SetupDiCreateDeviceInfoW(set_, instanceId, &kPortsClass, nullptr, nullptr, 0, &device_) &&
          SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr) &&
          SetText(SPDRP_MFG, maker) && SetText(SPDRP_DEVICEDESC, description);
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
  bool SetText(DWORD property, const wchar_t* text) {
    return SetupDiSetDeviceRegistryPropertyW(set_, &device_, property, reinterpret_cast<const BYTE*>(text),
                                             static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool ok_ = false;
};

TEST(AdapterIdentityWineTest, ReadsTheUsbDeviceOfTheComPort) {
  {
    RegisteredPort ftdi(L"USB\\VID_0403&PID_6001\\VEKFT0001", L"COM42", L"FTDI", L"FT232R USB UART");
    // A CH340 has no serial number: Windows makes up an instance id with '&' in it.
    RegisteredPort ch340(L"USB\\VID_1A86&PID_7523\\5&2B6A1C3&0&2", L"COM43", L"wch.cn", L"USB-SERIAL CH340");
    ASSERT_TRUE(ftdi.ok()) << GetLastError();
    ASSERT_TRUE(ch340.ok()) << GetLastError();

    const struct {
      const char* port;
      AdapterIdentity identity;
    } cases[] = {
        {"COM42", {"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", ""}},
        {"com42", {"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", ""}},
        {"\\\\.\\COM42", {"0403", "6001", "VEKFT0001", "FTDI", "FT232R USB UART", ""}},
        {"COM43", {"1a86", "7523", "", "wch.cn", "USB-SERIAL CH340", ""}},
        {"COM4", {}},  // a prefix of both names, and no port of a registered device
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
