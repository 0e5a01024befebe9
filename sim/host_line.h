// The simulator's end of the cable, whichever kind: a pseudo-terminal it makes itself, or a
// serial device that already exists (a USB adapter, a UART, a USB gadget's port) with the
// host on the far side of a real line.
#pragma once

#include <string>

namespace vek::sim {

class HostLine {
 public:
  virtual ~HostLine() = default;
  // Non-blocking descriptor the host's bytes are read from and the answers written to.
  virtual int fd() const = 0;
  // The device the host opens: the pty's /dev/pts name, or the device's own path.
  virtual const std::string& hostPath() const = 0;
};

}  // namespace vek::sim
