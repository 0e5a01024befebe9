// An existing serial device the simulator serves on (--device): the logger's end of a
// null-modem cable, or the gadget end of a USB link. Raw 8N1 at the logger's 9600 baud, so
// that a host on a real line at the updater's rate reads what the logger sends.
#pragma once

#include <memory>
#include <string>

#include "host_line.h"

namespace vek::sim {

// Longest device path taken from the command line (PATH_MAX less its terminating zero).
inline constexpr std::size_t kMaxDevicePath = 4095;

class TtyDevice final : public HostLine {
 public:
  // Opens and configures `path`; nullptr with `why` naming the path on failure (no such
  // device, not a terminal, held by another program).
  static std::unique_ptr<TtyDevice> Open(const std::string& path, std::string& why);
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  int fd() const override { return fd_; }
  const std::string& hostPath() const override { return path_; }

 private:
  TtyDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

}  // namespace vek::sim
