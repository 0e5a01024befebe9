// Exit statuses of vek720-update, for the scripts of production lines.
#pragma once

namespace vek::cli {

inline constexpr int kExitSuccess = 0;    // updated; or --read-info-only and an image fits
inline constexpr int kExitFailure = 1;    // any other failure (a fatal error, an unreadable firmware file)
inline constexpr int kExitUsage = 2;      // bad usage, or a refusal to start
inline constexpr int kExitNoAnswer = 30;  // the repeats ran out on communication errors
// Otherwise the status is the error code that ended the run: 10, 11, 20, 40 to 47.

}  // namespace vek::cli
