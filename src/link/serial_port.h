// The serial line to the logger: one interface, one backend file per OS chosen by the build
// (serial_port_posix.cpp, serial_port_win32.cpp). The worker reaches the port only through
// this interface, so tests can script a port that misbehaves on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/port_open_failure.h"

namespace vek {

// Line settings are fixed: 8 data bits, no parity, 1 stop bit, no flow control, RTS off, DTR on.
inline constexpr uint32_t kLoggerBaud = 9600;

// Time-outs, with the semantics of Windows' total time-outs (ReadIntervalTimeout 0):
// a read of N bytes returns as soon as N bytes are in, or after N x 1 ms + 200 ms with
// whatever came. The 200 ms cover the logger's turnaround; the 1 ms per byte is the
// line time of a byte at 9600 baud (10 bits = 1.04 ms), rounded.
inline constexpr std::chrono::milliseconds kReadTotalTimeoutMultiplier{1};
inline constexpr std::chrono::milliseconds kReadTotalTimeoutConstant{200};
// A write of N bytes may take N x 1 ms before it counts as short. (On Windows plus an
// allowance: its driver completes a write only once the bytes are on the line; see
// serial_port_win32.cpp.)
inline constexpr std::chrono::milliseconds kWriteTotalTimeoutMultiplier{1};
inline constexpr std::chrono::milliseconds kWriteTotalTimeoutConstant{0};
// Driver queue sizes asked for at open (input, output), bytes.
inline constexpr uint32_t kQueueSize = 1000;

class SerialPort {
 public:
  // Closes the port. Settings of the device that the open changed and that outlive the
  // descriptor (the line settings, a USB adapter's low-latency mode) are given back first, so
  // that the next program finds the device as it was; a device that has gone is just closed.
  virtual ~SerialPort() = default;

  // Clears the line's error state (overrun, framing, break). False when the OS call failed.
  virtual bool ClearCommError() = 0;
  // Drops whatever waits in the receive queue. Bytes already written are left to reach the
  // line: the enter-bootloader frame is followed by a purge 1 ms later. False when the OS
  // call failed.
  virtual bool PurgeComm() = 0;
  // Writes n bytes in one call. Returns false only when the OS call failed; a write that
  // ran into its time-out succeeds with written < n. A complete write returns once the
  // driver's output queue is empty (waiting at most about twice the bytes' line time).
  virtual bool WriteFile(const uint8_t* data, uint32_t n, uint32_t& written) = 0;
  // Reads up to n bytes in one call, with the total time-out above. Partial reads: the call
  // returns true with got < n when the time-out ran out first (got may be 0); it never returns
  // early with fewer than n bytes while time is left. False only when the OS call failed.
  virtual bool ReadFile(uint8_t* data, uint32_t n, uint32_t& got) = 0;
};

// The device path for a port name: the name itself when it contains '/' (a path), else the
// name under /dev on POSIX ("ttyUSB0" -> "/dev/ttyUSB0"), or "\\.\" + name on Windows, so
// that ports above COM9 open as well.
std::string PortDevicePath(const std::string& name);

// Opens and configures the port. `name` is a path when it contains '/', otherwise a device
// name looked up under /dev (Linux) or "\\.\" (Windows). Returns nullptr when any step
// fails, with the port closed again; `why`, when given, receives a short reason.
std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud, std::string* why = nullptr);
// The same, telling on failure why the system refused, with the same short reason in
// `failure.text`.
std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud, PortOpenFailure& failure);

}  // namespace vek
