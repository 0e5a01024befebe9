// Faults the simulated line and logger can be told to show, at a chosen message or at
// random with a fixed seed, so that every retry path of the host can be driven on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "power_cut.h"

namespace vek::sim {

enum class FaultKind {
  Drop,      // the message takes effect, its answer is lost
  Corrupt,   // the answer goes out with a wrong CRC-8 or checksum
  Mismatch,  // a data record's echo differs in one data byte, with a valid checksum
  Silent,    // no answer to anything for a while, starting with this message
  Unplug,    // the device disappears and comes back after a while
  Truncate,  // only the first part of the answer goes out
  Garbage,   // random bytes go out before the answer or inside it
  Duplicate, // the answer, or a run of its bytes, goes out twice
  Delay,     // the answer goes out just after the host has given up waiting for it
  LostEcho,  // as Drop, named for data records: programmed, but the echo never arrives
};

// Which of the host's messages a fault counts: every valid frame (wake frames included),
// every request record (type 5), every data record (type 0).
enum class FaultTarget { Frame, Request, Record };

struct ScheduledFault {
  FaultKind kind;
  FaultTarget target;
  uint32_t n;  // the n-th message of its target, counted from 1, retries included
};

struct FaultRate {
  FaultKind kind;
  double probability;  // per answer, 0..1
};

inline constexpr std::chrono::milliseconds kDefaultSilentFor{3000};
inline constexpr std::chrono::milliseconds kDefaultReplugAfter{1000};

struct FaultSettings {
  std::vector<ScheduledFault> scheduled;
  std::vector<FaultRate> rates;
  uint32_t seed = 1;
  std::chrono::milliseconds silentFor = kDefaultSilentFor;
  std::chrono::milliseconds replugAfter = kDefaultReplugAfter;
  std::vector<PowerCutPoint> powerCuts;
  std::chrono::milliseconds bootTime = kDefaultBootTime;
};

std::string_view FaultKindName(FaultKind kind);
// Every kind, in the order of their names' table: for drivers that want to inject each one.
std::vector<FaultKind> AllFaultKinds();
std::string_view FaultTargetName(FaultTarget target);

// "drop@record:17", "lost-echo@record:3"
std::optional<ScheduledFault> ParseScheduledFault(std::string_view text);
// "corrupt=0.05"
std::optional<FaultRate> ParseFaultRate(std::string_view text);

struct FaultHit {
  FaultKind kind;
  FaultTarget target;
  uint32_t n;
};

// Counts the host's messages per target and decides which one a fault strikes. A scheduled
// fault wins over the rates; rates are rolled only for messages that get an answer.
class FaultInjector {
 public:
  explicit FaultInjector(const FaultSettings& settings);

  std::optional<FaultHit> onMessage(FaultTarget target, bool answered);

 private:
  std::vector<ScheduledFault> scheduled_;
  std::vector<FaultRate> rates_;
  std::mt19937 random_;
  uint32_t counts_[3] = {0, 0, 0};
};

}  // namespace vek::sim
