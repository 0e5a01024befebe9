// How a worker talks to whoever started it: posted notifications (code, value), never
// waited for. The desktop program turns them into queued Qt events, the command-line
// program and the tests into a queue.
#pragma once

#include <cstdint>

#include "link/port_open_failure.h"

namespace vek {

class NotificationTarget {
 public:
  virtual ~NotificationTarget() = default;
  // Must not block and must not throw; the receiver handles posts in posting order on its
  // own thread. May be called from any thread.
  virtual void post(int32_t code, int32_t value) noexcept = 0;
  // Why the worker could not open its port, called on the worker's thread just before it posts
  // that error (kError with err::kPortNotReady). For front ends that explain the failure; the
  // notifications themselves stay as they are.
  virtual void portOpenFailed(const PortOpenFailure&) noexcept {}
};

// Notification codes (the value that goes with each is in the comment).
namespace note {
inline constexpr int32_t kSuccess = 0;               // FCmd; the run succeeded, port closed
inline constexpr int32_t kProgress = 1;              // per cent, 0..99
inline constexpr int32_t kError = 10;                // the EVek code, or 0 for any other failure
inline constexpr int32_t kEchoMismatchAt = 11;       // line index whose echo differed
inline constexpr int32_t kConversionErrorAt = 12;    // line index that is not a valid record
inline constexpr int32_t kCommunicationRepeat = 13;  // FCmd; five attempts failed, port closed
inline constexpr int32_t kSdTx = 14;                 // not posted by this program
inline constexpr int32_t kSdRx = 15;                 // not posted by this program
inline constexpr int32_t kDeviceClass = 20;
inline constexpr int32_t kDeviceVersion = 21;        // major << 8 | minor
inline constexpr int32_t kPlatform = 22;
inline constexpr int32_t kPrint = 23;
inline constexpr int32_t kInfo = 24;
inline constexpr int32_t kUpdateClass = 25;          // the class kept in the logger's flash
inline constexpr int32_t kUpdateStart = 26;          // FCmd; SelectedImage is set
inline constexpr int32_t kCheckImage = 27;           // index of the candidate image
inline constexpr int32_t kUpdateInfo = 28;           // not posted by this program
inline constexpr int32_t kFormat = 31;               // not posted by this program
inline constexpr int32_t kSerialNumber = 32;         // not posted by this program
inline constexpr int32_t kVectorTable = 40;          // 0: held back, 1: about to be sent
}  // namespace note

}  // namespace vek
