// The one exception of the logger link: a numeric error code that the worker turns into
// its final notification. The message only names a failing port call, for diagnostics.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vek {

// Error codes carried by EVek.
namespace err {
inline constexpr int32_t kPortNotReady = 10;       // the port could not be opened or configured
inline constexpr int32_t kPortIo = 11;             // a port call failed, or a record line went out short
inline constexpr int32_t kCancelled = 20;          // CancelRequested was set before an attempt
inline constexpr int32_t kNoAnswer = 30;           // five attempts of one exchange failed
inline constexpr int32_t kNoUpdate = 40;           // the logger is not one this updater serves, or left no bootloader
inline constexpr int32_t kNotReady = 41;           // never raised here; the window knows its text
inline constexpr int32_t kLastLineWrong = 42;      // the image does not end in the end-of-file record
inline constexpr int32_t kConversion = 43;         // an image line is not a valid record, or one the logger cannot take
inline constexpr int32_t kEchoMismatch = 44;       // a record's echo differs from what was sent
inline constexpr int32_t kWrongClassAfterRestart = 45;
inline constexpr int32_t kInvalidAnswer = 46;      // the bootloader's info or flash answer is unusable
inline constexpr int32_t kNoImage = 47;            // no image fits the logger
inline constexpr int32_t kReadInfoOnly = 70;       // stopped on purpose before programming
}  // namespace err

class EVek : public std::runtime_error {
 public:
  explicit EVek(int32_t code) : std::runtime_error(std::string()), iException(code) {}
  EVek(int32_t code, const std::string& msg) : std::runtime_error(msg), iException(code) {}
  EVek(int32_t code, const char* msg) : std::runtime_error(msg), iException(code) {}
  EVek(int32_t code, int32_t info) : std::runtime_error(std::to_string(info)), iException(code) {}

  int32_t iException;
};

}  // namespace vek
