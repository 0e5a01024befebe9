// Plays the part of Windows when a USB serial adapter is plugged in or pulled: sends
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a port broadcast
// header to the top-level window with the given caption, as the system sends it to every
// top-level window.
//
//   send_device_change.exe arrival|removal PORT "CAPTION"
#include "firmware/windows_prelude.h"
#include <dbt.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// How long the window may take to handle the message; it reads the registry and refills a
// combo box, which takes milliseconds.
constexpr UINT kSendTimeoutMs = 10000;

std::wstring Widen(const char* text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  wide.resize(std::wcslen(wide.c_str()));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "arrival") != 0 && std::strcmp(argv[1], "removal") != 0)) {
    std::fprintf(stderr, "usage: send_device_change arrival|removal PORT CAPTION\n");
    return 2;
  }
  const WPARAM event = std::strcmp(argv[1], "arrival") == 0 ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
  const std::wstring port = Widen(argv[2]);
  const std::wstring caption = Widen(argv[3]);

  const HWND window = ::FindWindowW(nullptr, caption.c_str());
  if (window == nullptr) {
    std::fprintf(stderr, "send_device_change: no window \"%s\"\n", argv[3]);
    return 1;
  }
  // DEV_BROADCAST_PORT_W ends in the port name; the header's size covers the name.
  std::vector<unsigned char> buffer(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (port.size() + 1) * sizeof(wchar_t));
  auto* header = reinterpret_cast<DEV_BROADCAST_PORT_W*>(buffer.data());
  header->dbcp_size = static_cast<DWORD>(buffer.size());
  header->dbcp_devicetype = DBT_DEVTYP_PORT;
  std::memcpy(header->dbcp_name, port.c_str(), (port.size() + 1) * sizeof(wchar_t));

  DWORD_PTR result = 0;
  if (::SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(header), SMTO_ABORTIFHUNG,
                            kSendTimeoutMs, &result) == 0) {
    std::fprintf(stderr, "send_device_change: the window did not take the message (error %lu)\n",
                 static_cast<unsigned long>(::GetLastError()));
    return 1;
  }
  return 0;
}
