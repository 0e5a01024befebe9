// Timing of a real serial line (8N1: 10 bit times per byte) in both directions, so that the
// host meets the same delays as with a logger at the end of a cable. Baud 0 means no line:
// bytes arrive and answers leave the moment they exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim_time.h"

namespace vek::sim {

inline constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

class LinePacer {
 public:
  explicit LinePacer(uint32_t baud);

  // When a byte read from the host at `readAt` has crossed the line: one byte time after it
  // was read, and never sooner than one byte time after the byte before it.
  SimTime arrival(SimTime readAt);
  // When the last of `count` answer bytes, ready at `readyAt`, has reached the host: the
  // line carries one answer after another, each byte taking its line time. The whole
  // answer is handed over at that moment.
  SimTime delivery(SimTime readyAt, std::size_t count);

  // The answers queued on the line were dropped: it is free again from `from`.
  void restartTx(SimTime from) { txFree_ = from; }

  SimClock::duration byteTime() const { return byteTime_; }

 private:
  SimClock::duration byteTime_;
  SimTime rxFree_{};
  SimTime txFree_{};
};

}  // namespace vek::sim
