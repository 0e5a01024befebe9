// The simulated logger at the end of its line: bytes in, framed into messages, answered by
// the model, and the answers bent by the fault injector. Time is passed in with every byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fault_plan.h"
#include "input_framer.h"
#include "logger_config.h"
#include "logger_model.h"
#include "sim_time.h"

namespace vek::sim {

struct SimAction {
  enum class Kind {
    Send,    // put `bytes` on the line
    Unplug,  // take the device away; it comes back after FaultSettings::replugAfter
  };
  Kind kind = Kind::Send;
  std::vector<uint8_t> bytes;
};

class LoggerSim {
 public:
  // `trace` gets one line per message, answer, fault and change of state, in order. A "tx"
  // line is what the logger put on its line; a host that reads nothing may still miss it.
  LoggerSim(const LoggerConfig& config, const FaultSettings& faults, TraceSink trace = {});

  // One byte from the host, arrived at `at`.
  std::vector<SimAction> receive(uint8_t byte, SimTime at);
  // Lets the idle gap end a message the host abandoned.
  void poll(SimTime now);
  // When poll() has something to do; nothing when no message is under way.
  std::optional<SimTime> deadline() const { return framer_.deadline(); }

  const LoggerModel& model() const { return model_; }

 private:
  std::vector<SimAction> handle(const HostMessage& message, SimTime at);
  void note(std::string_view line) const;

  TraceSink trace_;
  FaultSettings settings_;
  InputFramer framer_;
  LoggerModel model_;
  FaultInjector faults_;
  std::optional<SimTime> silentUntil_;
};

// What the injector does to an answer: a wrong CRC-8 or checksum, or for a record echo one
// data byte changed under a correct checksum.
LoggerAnswer CorruptAnswer(LoggerAnswer answer);
LoggerAnswer MismatchAnswer(LoggerAnswer answer);

}  // namespace vek::sim
