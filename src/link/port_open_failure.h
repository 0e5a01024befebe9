// Why a serial port could not be opened, as far as the system tells: enough for a front end to
// say what the user can do about it (plug the adapter in, join the device's group, close the
// program that holds the port).
#pragma once

#include <string>

namespace vek {

enum class PortOpenCause {
  Unknown,           // no open was tried, or the opener does not tell
  NoSuchDevice,      // nothing answers to that name (unplugged, mistyped)
  PermissionDenied,  // the device is there but this user may not open it
  Busy,              // another program holds the port
  NotSerialPort,     // it opened, but it is no terminal device
  Other,             // anything else; `text` holds the system's words
};

struct PortOpenFailure {
  PortOpenCause cause = PortOpenCause::Unknown;
  int systemError = 0;  // errno, or GetLastError() on Windows
  std::string text;     // "<path>: <step>: <system message>"
};

// The cause an error code of the open path stands for, one table per system.
#ifdef _WIN32
PortOpenCause CauseOfOpenError(unsigned long win32Error);
#else
PortOpenCause CauseOfOpenErrno(int errnoValue);
#endif

}  // namespace vek
