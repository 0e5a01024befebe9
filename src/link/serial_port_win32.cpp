// The serial port on Windows: synchronous (non-overlapped) I/O on a COM device, configured
// with total time-outs so that the driver itself gives the read and write semantics that
// serial_port.h promises, the same contract the POSIX backend keeps.
//
// ReadFile(data, n, got): true with got == n as soon as n bytes are in; true with got < n
// (possibly 0) when n x kReadTotalTimeoutMultiplier + kReadTotalTimeoutConstant ran out first;
// false when the call failed (got then holds what the driver reported).
// WriteFile(data, n, written): true with written == n, or with written < n when
// n x kWriteTotalTimeoutMultiplier + kWriteCompletionAllowance ran out; false when it failed.
// After a complete write it waits, bounded, until the driver's output queue is empty.
// PurgeComm drops input only: what was written belongs to the line.
#include "link/serial_port.h"

#include "firmware/windows_prelude.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "firmware/hex_record.h"
#include "firmware/utf16_win32.h"
#include "link/deadline.h"
#include "link/line_timing.h"

namespace vek {
namespace {

// The control block's special characters are unused with the flags set there; a space keeps
// them harmless should a driver look at them anyway.
constexpr char kUnusedControlChar = 0x20;

// Windows' serial driver completes a write only once the UART has taken its last byte, so a
// write lasts its line time: 1.04 ms a byte at 9600 baud, more than the 1 ms per byte of
// kWriteTotalTimeoutMultiplier. With no constant on top, the longest record (145 ms on the
// line against a time-out of 139 ms) would come out short whenever the system timer's tick
// does not round the time-out up far enough, and one short record ends the update. The
// allowance also covers that tick and a USB adapter's latency timer, with room to spare for a
// loaded machine.
constexpr std::chrono::milliseconds kWriteCompletionAllowance{100};
constexpr std::chrono::milliseconds kSystemTimerTick{16};
constexpr std::chrono::milliseconds kUsbLatencyTimer{16};
static_assert(LineTime(kHexMaxLineLength, kLoggerBaud) + kSystemTimerTick + kUsbLatencyTimer <=
                  kHexMaxLineLength * kWriteTotalTimeoutMultiplier + kWriteCompletionAllowance,
              "a driver that completes writes on the line would report the longest record short");

DWORD Millis(std::chrono::milliseconds ms) { return static_cast<DWORD>(ms.count()); }

std::string SystemMessage(DWORD code) {
  char text[256] = {};
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return "error " + std::to_string(code);
  return std::string(text, length);
}

void Fail(PortOpenFailure& failure, const std::string& path, const char* step, DWORD code) {
  failure.cause = CauseOfOpenError(code);
  failure.systemError = static_cast<int>(code);
  failure.text = path + ": " + step + ": " + SystemMessage(code);
}

// What the open changes of the device's own state, which outlives the handle (Windows' serial
// drivers keep the line settings for the next program), as the open found it. The driver
// queue sizes are a request that cannot be read back, and are left.
struct DeviceSettings {
  bool haveLine = false;
  DCB line{};
  bool haveTimeouts = false;
  COMMTIMEOUTS timeouts{};
};

DeviceSettings ReadDeviceSettings(HANDLE handle) {
  DeviceSettings settings;
  settings.line.DCBlength = sizeof(DCB);
  settings.haveLine = ::GetCommState(handle, &settings.line) != 0;
  settings.haveTimeouts = ::GetCommTimeouts(handle, &settings.timeouts) != 0;
  return settings;
}

// Failures are left unreported: a device that has gone just closes.
void GiveBack(HANDLE handle, DeviceSettings& settings) {
  if (settings.haveTimeouts) ::SetCommTimeouts(handle, &settings.timeouts);
  if (settings.haveLine) ::SetCommState(handle, &settings.line);
}

// Holds the handle while the port is set up, so that every failing step gives the device's
// settings back and closes it, and the port can be opened again at once.
class PendingHandle {
 public:
  explicit PendingHandle(HANDLE handle) : handle_(handle) {}
  PendingHandle(const PendingHandle&) = delete;
  PendingHandle& operator=(const PendingHandle&) = delete;
  ~PendingHandle() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    GiveBack(handle_, found_);
    ::CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }
  // Called before the first change.
  void NoteDeviceSettings() { found_ = ReadDeviceSettings(handle_); }
  const DeviceSettings& found() const { return found_; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
  DeviceSettings found_;
};

// A fresh block, not the port's current state: binary mode and nothing else, so no parity
// check, no CTS/DSR/XON/XOFF flow control, DTR and RTS control disabled (DTR is raised
// separately), nulls kept, no abort on error; 8 data bits, no parity, one stop bit.
static_assert(sizeof(DCB) == 28, "DCBlength must be 28, the size the driver checks");

DCB LineSettings(uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = baud;
  dcb.fBinary = 1;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = kUnusedControlChar;
  dcb.XoffChar = kUnusedControlChar;
  dcb.ErrorChar = kUnusedControlChar;
  dcb.EofChar = kUnusedControlChar;
  dcb.EvtChar = kUnusedControlChar;
  return dcb;
}

COMMTIMEOUTS TotalTimeouts() {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 0;  // total time-outs only
  timeouts.ReadTotalTimeoutMultiplier = Millis(kReadTotalTimeoutMultiplier);
  timeouts.ReadTotalTimeoutConstant = Millis(kReadTotalTimeoutConstant);
  timeouts.WriteTotalTimeoutMultiplier = Millis(kWriteTotalTimeoutMultiplier);
  timeouts.WriteTotalTimeoutConstant = Millis(kWriteTotalTimeoutConstant + kWriteCompletionAllowance);
  return timeouts;
}

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE handle, uint32_t baud, const DeviceSettings& found)
      : handle_(handle), baud_(baud), found_(found) {}
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;
  ~Win32SerialPort() override {
    GiveBack(handle_, found_);
    ::CloseHandle(handle_);
  }

  bool ClearCommError() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(handle_, &errors, &status) != 0;
  }

  // Only what came in is dropped. Output handed to the driver is the line's: WriteFile has
  // waited for it to leave where the driver can tell, and where it cannot (a USB adapter that
  // buffers, a serial-over-network port) a purge of the output would cut off the
  // enter-bootloader frame, written 1 ms before the next exchange purges.
  bool PurgeComm() override { return ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT) != 0; }

  bool WriteFile(const uint8_t* data, uint32_t n, uint32_t& written) override {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(handle_, data, n, &done, nullptr);
    written = done;
    if (ok == 0) return false;
    if (written == n) WaitUntilSent(n);
    return true;
  }

  bool ReadFile(uint8_t* data, uint32_t n, uint32_t& got) override {
    DWORD done = 0;
    const BOOL ok = ::ReadFile(handle_, data, n, &done, nullptr);
    got = done;
    return ok != 0;
  }

 private:
  // A driver that queues the bytes (USB adapters do) completes the write long before the line
  // has carried them at 9600 baud; the logger's answer time and the next exchange count from
  // the moment the bytes have left. Bounded, so that a stalled driver cannot hold the worker.
  // ClearCommError also clears the line's error flags here; every exchange clears them itself
  // before it starts, so nothing is lost.
  void WaitUntilSent(uint32_t n) const {
    const Deadline deadline(DrainBound(n, baud_));
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (::ClearCommError(handle_, &errors, &status) == 0 || status.cbOutQue == 0 || deadline.expired()) return;
      // What is queued needs its line time at least: one sleep for it instead of many looks.
      const auto queued = std::chrono::ceil<std::chrono::milliseconds>(LineTime(status.cbOutQue, baud_));
      ::Sleep(Millis(std::min(std::max(queued, std::chrono::milliseconds{1}), deadline.remaining())));
    }
  }

  HANDLE handle_;
  uint32_t baud_;
  DeviceSettings found_;
};

}  // namespace

std::string PortDevicePath(const std::string& name) {
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return name;
  // The device namespace prefix lets ports above COM9 open as well.
  return "\\\\.\\" + name;
}

PortOpenCause CauseOfOpenError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PortOpenCause::NoSuchDevice;
    // A COM port is opened without sharing, so Windows answers a port that another program
    // holds with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return PortOpenCause::Busy;
    default:
      return PortOpenCause::Other;
  }
}

std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud, PortOpenFailure& failure) {
  failure = PortOpenFailure{};
  const std::string path = PortDevicePath(name);
  const std::optional<std::wstring> widePath = Utf8ToUtf16(path);
  if (!widePath) {
    Fail(failure, path, "not a valid port name", ::GetLastError());
    return nullptr;
  }

  // No sharing: the port is held exclusively while open. No flags: all I/O is synchronous.
  PendingHandle handle(::CreateFileW(widePath->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    Fail(failure, path, "cannot open", ::GetLastError());
    return nullptr;
  }

  handle.NoteDeviceSettings();
  DCB dcb = LineSettings(baud);
  if (!::SetCommState(handle.get(), &dcb)) {
    Fail(failure, path, "cannot apply line settings", ::GetLastError());
    return nullptr;
  }
  if (!::SetupComm(handle.get(), kQueueSize, kQueueSize)) {
    Fail(failure, path, "cannot set driver queues", ::GetLastError());
    return nullptr;
  }
  COMMTIMEOUTS timeouts = TotalTimeouts();
  if (!::SetCommTimeouts(handle.get(), &timeouts)) {
    Fail(failure, path, "cannot set time-outs", ::GetLastError());
    return nullptr;
  }
  if (!::EscapeCommFunction(handle.get(), SETDTR)) {
    Fail(failure, path, "cannot raise DTR", ::GetLastError());
    return nullptr;
  }

  const DeviceSettings found = handle.found();
  return std::make_unique<Win32SerialPort>(handle.Release(), baud, found);
}

}  // namespace vek
