// Power cuts at chosen points of the conversation, so that a test can take the logger's power
// away at every step of an update and see what the updater makes of the logger that boots again.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::sim {

// Where a cut strikes. The order is the order in which the points of one message happen, so
// that of two points on the same message the earlier one wins.
enum class PowerStep {
  BeforeWake,            // a wake frame arrives at a logger that has just lost power: it is lost
  AfterIdentify,         // the identify answer has gone out
  AfterEnterBootloader,  // the enter-bootloader frame has been taken
  AfterInfo,             // the info answer has gone out
  AfterFlashRead,        // the flash read answer has gone out
  AfterProgramStart,     // the flash is erased and the answer has gone out
  BeforeRecord,          // the first character of a data record line finds the logger without power
  RecordByte,            // `byte` characters of the line have arrived; the rest is lost
  MidEcho,               // the record is programmed and half of its echo has gone out
  AfterEcho,             // the record is programmed and its whole echo has gone out
  AfterVector,           // the vector block record is programmed and echoed
  AfterExit,             // the exit request has been taken (the logger is restarting anyway)
};

struct PowerCutPoint {
  PowerStep step = PowerStep::BeforeWake;
  uint32_t n = 1;     // which occurrence, from 1; for the record steps the n-th data record
  uint32_t byte = 0;  // RecordByte only: characters of the line that arrived

  bool operator==(const PowerCutPoint&) const = default;
};

// A 64-byte data record line: ':' and 139 - 1 more characters. A cut "after byte K" needs
// at least one character still to come.
inline constexpr uint32_t kDataLineChars = 139;

// How long a logger takes to boot after its power comes back; it hears nothing meanwhile.
inline constexpr std::chrono::milliseconds kDefaultBootTime{300};

// "before-record:N", "record-byte:N:K", "mid-echo:N", "after-echo:N" (N required), or one of
// "before-wake", "after-identify", "after-enter-bootloader", "after-info", "after-flash-read",
// "after-program-start", "after-vector", "after-exit", each with an optional ":N" (default 1).
std::optional<PowerCutPoint> ParsePowerCut(std::string_view text);
// The text ParsePowerCut reads back to the same point (":1" left out where it is optional).
std::string PowerCutName(const PowerCutPoint& point);

// What the logger counts to find a point: the host's messages by their meaning.
enum class HostEvent { Wake, Identify, EnterBootloader, Info, FlashRead, ProgramStart, Record, Vector, Exit };

// Counts the host's messages and tells when a cut is due. Data records count in the order the
// logger receives them, retries and repeated runs included, a record cut off half-way too;
// what arrives while the logger has no power is not counted.
class PowerCutPlan {
 public:
  explicit PowerCutPlan(std::vector<PowerCutPoint> points = {});

  // Counts one `event`; the point due at it, if any (for a record: MidEcho or AfterEcho).
  std::optional<PowerCutPoint> onEvent(HostEvent event);
  // The next data record, not counted yet, has `chars` characters in: BeforeRecord at the
  // first character, RecordByte at its own count.
  std::optional<PowerCutPoint> onRecordChars(std::size_t chars) const;

 private:
  static constexpr std::size_t kEventCount = static_cast<std::size_t>(HostEvent::Exit) + 1;

  std::vector<PowerCutPoint> points_;
  std::array<uint32_t, kEventCount> counts_{};
};

}  // namespace vek::sim
