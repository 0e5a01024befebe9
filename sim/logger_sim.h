// The simulated logger at the end of its line: bytes in, framed into messages, answered by
// the model, and the answers bent by the fault injector; power cuts take the logger away
// for its boot time. Time is passed in with every byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "answer_faults.h"
#include "fault_plan.h"
#include "input_framer.h"
#include "logger_config.h"
#include "logger_model.h"
#include "power_cut.h"
#include "record_line_watch.h"
#include "sim_time.h"

namespace vek::sim {

struct SimAction {
  enum class Kind {
    Send,      // put `bytes` on the line, `delay` after the message that caused them
    Unplug,    // take the device away; it comes back after FaultSettings::replugAfter
    PowerCut,  // the logger lost its power: answers not yet on the line are lost
  };
  Kind kind = Kind::Send;
  std::vector<uint8_t> bytes;
  SimClock::duration delay{};
};

class LoggerSim {
 public:
  // `trace` gets one line per message, answer, fault and change of state, in order. A "tx"
  // line is what the logger put on its line; a host that reads nothing may still miss it.
  LoggerSim(const LoggerConfig& config, const FaultSettings& faults, TraceSink trace = {});

  // One byte from the host, arrived at `at`.
  std::vector<SimAction> receive(uint8_t byte, SimTime at);
  // Lets the idle gap end a message the host abandoned, and a boot end.
  void poll(SimTime now);
  // When poll() has something to do; nothing when no message is under way and no boot.
  std::optional<SimTime> deadline() const;

  const LoggerModel& model() const { return model_; }

  // Looks ahead at bytes still on their way in, so that a caller may hand them in together
  // rather than each at its own time: every byte before the one due() names changes nothing
  // that shows (no answer, no cut, no trace) when handed in late, at its own time stamp.
  class Lookahead {
   public:
    // The next byte on its way, after those passed before: when the bytes up to it must be
    // handed in (its own arrival when it ends, discards or cuts a message; earlier when the
    // idle gap drops the message before it), or nothing when it may wait for the next. Once
    // it has named a time, the look ahead is spent: the logger must be handed the bytes first.
    std::optional<SimTime> due(uint8_t byte, SimTime at);
    // When the idle gap would drop what the bytes passed so far leave under way.
    std::optional<SimTime> deadline() const { return framer_.deadline(); }

   private:
    friend class LoggerSim;
    explicit Lookahead(const LoggerSim& sim);

    InputFramer framer_;
    RecordLineWatch watch_;
    const PowerCutPlan& cuts_;
    std::optional<SimTime> bootDoneAt_;
  };
  // From the state the bytes handed in so far have left.
  Lookahead lookahead() const { return Lookahead(*this); }

 private:
  std::vector<SimAction> handle(const HostMessage& message, SimTime at);
  LoggerAnswer applyFault(const FaultHit& hit, FaultTarget target, LoggerAnswer answer, SimTime at,
                          std::vector<SimAction>& actions, SimClock::duration& delay);
  std::optional<PowerCutPoint> countEvent(const HostMessage& message);
  // The cut due to a record line under way, once the line shows it is a data record.
  std::optional<LineCut> watchLineUnderWay(SimTime at);
  void cutPower(const PowerCutPoint& point, SimTime at, std::vector<SimAction>& actions);
  void bootIfDue(SimTime now);
  void note(std::string_view line) const;

  TraceSink trace_;
  FaultSettings settings_;
  InputFramer framer_;
  LoggerModel model_;
  FaultInjector faults_;
  FaultDice dice_;
  PowerCutPlan cuts_;
  std::optional<SimTime> silentUntil_;
  std::optional<SimTime> bootDoneAt_;  // set while the logger has no power or boots
  RecordLineWatch lineWatch_;
};

}  // namespace vek::sim
