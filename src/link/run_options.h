// Flags that the front ends set and the worker reads. They live in the link so that the
// update sequence can read them without knowing any front end.
#pragma once

#include <atomic>

namespace vek {

// 0 normal user, 1 internal mode, 2 internal mode with file access.
extern std::atomic<int> ExpertLevel;
extern std::atomic<bool> CheckClass;     // compare the image's class with the class in the logger's flash
extern std::atomic<bool> CheckFirmware;  // switch only a logger that reports class 26133 into its bootloader
extern std::atomic<bool> CheckPlatform;  // compare the image's platform with the bootloader's
extern std::atomic<bool> FormatMemory;   // only changes the question asked before an update
extern std::atomic<bool> ReadInfoOnly;   // stop after choosing the image, before programming

// Set by "Cancel" (or Ctrl-C) at any time; the worker tests it before it opens the port and
// before every exchange attempt.
extern std::atomic<bool> CancelRequested;

// Image records the workers wrote to a logger, repeats included, counted up from 0 by every
// worker for the update record; the front end zeroes it before a run.
extern std::atomic<int> ImageRecordsSent;

// Back to the values at program start (for front ends that run several sessions, and tests).
void ResetRunOptions();

}  // namespace vek
