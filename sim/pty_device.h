// The logger's end of the cable: a pseudo-terminal in raw mode, offered to the host under a
// fixed symlink name so that the host opens it like any serial device.
#pragma once

#include <memory>
#include <string>

#include "host_line.h"

namespace vek::sim {

class PtyDevice final : public HostLine {
 public:
  // A new pty with its master non-blocking and close-on-exec; nullptr with `why` on failure.
  static std::unique_ptr<PtyDevice> Open(std::string& why);
  ~PtyDevice() override;
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  int fd() const override { return master_; }
  const std::string& hostPath() const override { return slavePath_; }

 private:
  PtyDevice(int master, int slave, std::string slavePath);

  int master_;
  // Held open for the pty's whole life: without it, a host that closes the port between
  // runs would leave the master with no slave, and every read on it would fail with a hang-up.
  int slave_;
  std::string slavePath_;
};

// Points `link` at `target`. An old symlink there is replaced; any other file is left
// alone and the call fails.
bool PlaceLink(const std::string& link, const std::string& target, std::string& why);
// Removes `link` if it is still a symlink to `target` (someone else may have taken the name).
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace vek::sim
