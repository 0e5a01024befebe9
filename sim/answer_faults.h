// What a fault does to one answer on its way to the host. Each takes the answer the logger
// meant to send and gives what goes on the line instead; the random ones draw their shape
// from FaultDice, so that a seed repeats them exactly.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "logger_model.h"
#include "sim_time.h"

namespace vek::sim {

// The shape of a random fault (where it cuts, what it inserts): its own generator, apart from
// the one that picks the struck messages, so that a new kind of fault leaves the choice of
// messages under a seed as it was.
class FaultDice {
 public:
  explicit FaultDice(uint32_t seed);
  // 0 to n - 1 (n > 0), reduced the same way on every standard library.
  uint32_t below(uint32_t n);

 private:
  std::mt19937 random_;
};

// A wrong CRC-8 or checksum; otherwise the same answer.
LoggerAnswer CorruptAnswer(LoggerAnswer answer);
// A record echo with one data byte changed under a correct checksum; other answers corrupted.
LoggerAnswer MismatchAnswer(LoggerAnswer answer);
// Only the first 1 to size - 1 bytes go out.
std::vector<uint8_t> TruncateAnswer(std::vector<uint8_t> bytes, FaultDice& dice);
// 1 to kMaxGarbageBytes random bytes, before the answer or inside it.
std::vector<uint8_t> GarbleAnswer(std::vector<uint8_t> bytes, FaultDice& dice);
// The whole answer twice, or one run of its bytes repeated where it stands.
std::vector<uint8_t> DuplicateAnswer(std::vector<uint8_t> bytes, FaultDice& dice);

inline constexpr uint32_t kMaxGarbageBytes = 8;

// The host waits 200 ms plus 1 ms per awaited character for an answer. A delayed answer comes
// this much later than that, enough to miss a host whose read started a few milliseconds after
// the message had arrived here.
inline constexpr std::chrono::milliseconds kHostReadTimeoutConstant{200};
inline constexpr std::chrono::milliseconds kHostReadTimeoutPerChar{1};
inline constexpr std::chrono::milliseconds kDelayPastTimeout{30};

// How long after its message a delayed answer of `chars` characters leaves.
SimClock::duration DelayFor(std::size_t chars);

}  // namespace vek::sim
