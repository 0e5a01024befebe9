// The update worker: the whole conversation that replaces a VEK720's application firmware.
#pragma once

#include "link/comm_thread.h"

namespace vek {

// The logger's own pauses that the sequence waits out.
// After the enter-bootloader command: the bootloader answers the next identify (which is
// retried anyway if it is not up yet).
inline constexpr std::chrono::milliseconds kBootloaderStartPause{1};
// After the last record, before the exit request: the last flash write completes.
inline constexpr std::chrono::milliseconds kBeforeExitPause{500};
// After the exit request: the restarted application is up and answers identify.
inline constexpr std::chrono::milliseconds kAfterExitPause{2000};

class TVEK720cCommThread : public TCommThread {
 public:
  using TCommThread::TCommThread;

 protected:
  void Process() override;

 private:
  // Builds a request record (length 1, type 5) into the codec's line.
  void FormatRequest(uint16_t address, uint8_t command);
  // Checks every record that programming will parse, before the logger is erased: each must
  // be one the logger can take (IsProgrammableImageLine).
  void CheckImageLines(int32_t lastIndex);
};

}  // namespace vek
