// A serial port for workers in tests that need no logger: every write goes out whole, no
// answer ever comes.
#pragma once

#include "link/serial_port.h"

namespace vek::test {

class QuietPort final : public SerialPort {
 public:
  bool ClearCommError() override { return true; }
  bool PurgeComm() override { return true; }
  bool WriteFile(const uint8_t*, uint32_t n, uint32_t& written) override {
    written = n;
    return true;
  }
  bool ReadFile(uint8_t*, uint32_t, uint32_t& got) override {
    got = 0;
    return true;
  }
};

}  // namespace vek::test
