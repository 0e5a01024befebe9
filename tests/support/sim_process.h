// Runs the built vek720-sim for one test: a fresh temporary directory, the pty offered as
// <dir>/ttyVEK, the trace and the flash dump written there, the process stopped and reaped
// when the test is done.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "process/child.h"

namespace vek::test {

class SimProcess {
 public:
  // Starts the simulator with `extraArgs` after the fixed ones and waits until it serves.
  // Throws std::runtime_error, with what the simulator wrote to stderr, when it does not.
  explicit SimProcess(const std::vector<std::string>& extraArgs = {});
  ~SimProcess();  // stops the simulator and removes the directory
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The symlink to the simulator's pty: the port name to hand to the updater.
  const std::string& port() const { return port_; }
  const std::string& dir() const { return dir_; }

  // SIGTERM, then waits for the exit (SIGKILL if it does not come in time). Idempotent.
  void stop();

  // The trace lines written so far.
  std::vector<std::string> trace() const;
  // The flash dump by block address; the simulator writes it when it stops, so call stop() first.
  std::map<uint32_t, std::array<uint8_t, 64>> flash();
  // The exit code once the process has ended, 128 + signal when a signal ended it, -1 while it runs.
  int exitStatus();
  // What the simulator wrote to stdout and stderr, for failure messages.
  std::string output() const;

 private:
  std::string dir_;
  std::string port_;
  std::unique_ptr<process::Child> child_;
};

}  // namespace vek::test
