/*
 * Holds the atomics that front ends and worker threads share; the three checks start enabled.
 */
#include "link/run_options.h"

namespace vek {

std::atomic<int> ExpertLevel{0};
std::atomic<bool> CheckClass{true};
std::atomic<bool> CheckFirmware{true};
std::atomic<bool> CheckPlatform{true};
std::atomic<bool> FormatMemory{false};
std::atomic<bool> ReadInfoOnly{false};
std::atomic<bool> CancelRequested{false};
std::atomic<int> ImageRecordsSent{0};

// Repeats the initializers by hand, so change both together; called mid-run, it would drop a
// pending cancel.
void ResetRunOptions() {
  ExpertLevel = 0;
  CheckClass = true;
  CheckFirmware = true;
  CheckPlatform = true;
  FormatMemory = false;
  ReadInfoOnly = false;
  CancelRequested = false;
  ImageRecordsSent = 0;
}

}  // namespace vek
