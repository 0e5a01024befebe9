#include "logger_sim.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace vek::sim {

namespace {

// The dice get a seed of their own, derived from the injector's, so that the two streams differ.
constexpr uint32_t kDiceSeedSalt = 0x9E3779B9;

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsPrintable(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

std::optional<FaultTarget> TargetOf(const HostMessage& message) {
  switch (message.kind) {
    case HostMessage::Kind::Frame: return FaultTarget::Frame;
    case HostMessage::Kind::Record:
      if (message.record.type == protocol::kRecordTypeRequest) return FaultTarget::Request;
      if (message.record.type == protocol::kRecordTypeData) return FaultTarget::Record;
      return std::nullopt;
    case HostMessage::Kind::Discard: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<HostEvent> RequestEvent(uint8_t command) {
  switch (command) {
    case protocol::kReqInfo: return HostEvent::Info;
    case protocol::kReqFlashRead: return HostEvent::FlashRead;
    case protocol::kReqProgramStartBL:
    case protocol::kReqProgramStart: return HostEvent::ProgramStart;
    case protocol::kReqExitBL:
    case protocol::kReqExit: return HostEvent::Exit;
    default: return std::nullopt;
  }
}

}  // namespace

LoggerSim::LoggerSim(const LoggerConfig& config, const FaultSettings& faults, TraceSink trace)
    : trace_(std::move(trace)),
      settings_(faults),
      model_(config, trace_),
      faults_(faults),
      dice_(faults.seed ^ kDiceSeedSalt),
      cuts_(faults.powerCuts) {}

std::vector<SimAction> LoggerSim::receive(uint8_t byte, SimTime at) {
  bootIfDue(at);
  // What the line brings while the logger has no power is lost.
  if (bootDoneAt_) return {};
  std::vector<SimAction> actions;
  for (const auto& message : framer_.push(byte, at)) {
    for (auto& action : handle(message, at)) actions.push_back(std::move(action));
    if (bootDoneAt_) return actions;
  }
  if (const auto cut = watchLineUnderWay(at)) cutPower(cut->point, cut->at, actions);
  return actions;
}

void LoggerSim::poll(SimTime now) {
  bootIfDue(now);
  if (bootDoneAt_) return;
  // An abandoned message never gets an answer, so nothing comes back from this.
  for (const auto& message : framer_.poll(now)) handle(message, now);
}

std::optional<SimTime> LoggerSim::deadline() const {
  const auto framer = framer_.deadline();
  if (!bootDoneAt_) return framer;
  return framer ? std::min(*framer, *bootDoneAt_) : *bootDoneAt_;
}

std::vector<SimAction> LoggerSim::handle(const HostMessage& message, SimTime at) {
  switch (message.kind) {
    case HostMessage::Kind::Discard:
      note("rx discard " + HexBytes(message.bytes));
      return {};
    case HostMessage::Kind::Frame: note("rx frame " + HexBytes(message.bytes)); break;
    case HostMessage::Kind::Record: note("rx record " + std::string(AsText(message.bytes))); break;
  }

  std::vector<SimAction> actions;
  const auto cut = countEvent(message);
  if (cut && cut->step == PowerStep::BeforeWake) {
    cutPower(*cut, at, actions);
    return actions;
  }

  using FrameBytes = std::span<const uint8_t, protocol::kFrameSize>;
  LoggerAnswer answer = message.kind == HostMessage::Kind::Frame
                            ? model_.handleFrame(FrameBytes(message.bytes.data(), protocol::kFrameSize))
                            : model_.handleRecord(message.record);

  SimClock::duration delay{};
  const auto target = TargetOf(message);
  if (const auto hit = target ? faults_.onMessage(*target, !answer.empty()) : std::nullopt) {
    note("fault " + std::string(FaultKindName(hit->kind)) + " " + std::string(FaultTargetName(hit->target)) + " " +
         std::to_string(hit->n));
    answer = applyFault(*hit, *target, std::move(answer), at, actions, delay);
  }
  if (silentUntil_ && at < *silentUntil_) answer = {};
  if (cut) {
    // Half of the echo is on the line when the power goes; a delayed answer has not left yet.
    if (cut->step == PowerStep::MidEcho) answer.bytes.resize(answer.bytes.size() / 2);
    if (delay != SimClock::duration::zero()) answer = {};
  }

  if (!answer.empty() && !answer.bytes.empty()) {
    if (answer.kind == LoggerAnswer::Kind::Frame) {
      note("tx frame " + HexBytes(answer.bytes));
    } else if (IsPrintable(answer.bytes)) {
      note("tx record " + std::string(AsText(answer.bytes)));
    } else {
      note("tx bytes " + HexBytes(answer.bytes));  // garbage may hold line ends that would split the trace
    }
    actions.push_back({SimAction::Kind::Send, std::move(answer.bytes), delay});
  }
  if (cut) cutPower(*cut, at, actions);
  return actions;
}

LoggerAnswer LoggerSim::applyFault(const FaultHit& hit, FaultTarget target, LoggerAnswer answer, SimTime at,
                                   std::vector<SimAction>& actions, SimClock::duration& delay) {
  switch (hit.kind) {
    case FaultKind::Drop:
    case FaultKind::LostEcho: return {};
    case FaultKind::Corrupt: return CorruptAnswer(std::move(answer));
    case FaultKind::Mismatch:
      return target == FaultTarget::Record ? MismatchAnswer(std::move(answer)) : CorruptAnswer(std::move(answer));
    case FaultKind::Silent: silentUntil_ = at + settings_.silentFor; return answer;
    case FaultKind::Unplug:
      framer_.reset();
      actions.push_back({SimAction::Kind::Unplug, {}, {}});
      return {};
    case FaultKind::Truncate: answer.bytes = TruncateAnswer(std::move(answer.bytes), dice_); return answer;
    case FaultKind::Garbage: answer.bytes = GarbleAnswer(std::move(answer.bytes), dice_); return answer;
    case FaultKind::Duplicate: answer.bytes = DuplicateAnswer(std::move(answer.bytes), dice_); return answer;
    case FaultKind::Delay: delay = DelayFor(answer.bytes.size()); return answer;
  }
  return answer;
}

std::optional<PowerCutPoint> LoggerSim::countEvent(const HostMessage& message) {
  if (message.kind == HostMessage::Kind::Frame) {
    const auto& bytes = message.bytes;
    const bool wake = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    if (wake) return cuts_.onEvent(HostEvent::Wake);
    if (bytes[0] == (protocol::kCmdIdentify | protocol::kCommandFlag)) return cuts_.onEvent(HostEvent::Identify);
    if (bytes[0] == (protocol::kCmdEnterBootloader | protocol::kCommandFlag)) {
      return cuts_.onEvent(HostEvent::EnterBootloader);
    }
    return std::nullopt;
  }
  if (message.kind != HostMessage::Kind::Record) return std::nullopt;
  const SimRecord& record = message.record;
  if (record.type == protocol::kRecordTypeData) {
    auto cut = cuts_.onEvent(HostEvent::Record);
    // Only a vector block that the bootloader is about to program counts as one.
    if (record.address == protocol::kVectorBlock && model_.mode() == LoggerMode::Bootloader &&
        record.data.size() == static_cast<std::size_t>(protocol::kDataRecordBytes)) {
      const auto vector = cuts_.onEvent(HostEvent::Vector);
      if (vector && (!cut || vector->step < cut->step)) cut = vector;
    }
    return cut;
  }
  if (record.type == protocol::kRecordTypeRequest && record.data.size() == 1) {
    if (const auto event = RequestEvent(record.data[0])) return cuts_.onEvent(*event);
  }
  return std::nullopt;
}

std::optional<LineCut> LoggerSim::watchLineUnderWay(SimTime at) {
  const auto cut = lineWatch_.step(framer_.lineUnderWay(), at, cuts_);
  if (cut) cuts_.onEvent(HostEvent::Record);  // a record cut off half-way still counts
  return cut;
}

void LoggerSim::cutPower(const PowerCutPoint& point, SimTime at, std::vector<SimAction>& actions) {
  note("power cut " + PowerCutName(point));
  model_.powerOff();
  framer_.reset();
  lineWatch_.reset();
  silentUntil_.reset();  // a logger that hung comes back from a power cycle
  bootDoneAt_ = at + settings_.bootTime;
  actions.push_back({SimAction::Kind::PowerCut, {}, {}});
}

void LoggerSim::bootIfDue(SimTime now) {
  if (!bootDoneAt_ || now < *bootDoneAt_) return;
  bootDoneAt_.reset();
  model_.powerOn();
}

LoggerSim::Lookahead::Lookahead(const LoggerSim& sim)
    : framer_(sim.framer_), watch_(sim.lineWatch_), cuts_(sim.cuts_), bootDoneAt_(sim.bootDoneAt_) {}

std::optional<SimTime> LoggerSim::Lookahead::due(uint8_t byte, SimTime at) {
  // As receive() takes it. A byte that arrives while the logger has no power is lost.
  if (bootDoneAt_ && at < *bootDoneAt_) return std::nullopt;
  bootDoneAt_.reset();
  // poll() would drop the message under way at the gap's end, before this byte arrives.
  if (const auto gapEnd = framer_.deadline(); gapEnd && *gapEnd <= at) return gapEnd;
  // A message taken or thrown away is answered or traced; whether it cuts the power, or what
  // it makes of the rest, only the logger itself can tell.
  if (!framer_.push(byte, at).empty()) return at;
  if (watch_.step(framer_.lineUnderWay(), at, cuts_)) return at;
  return std::nullopt;
}

void LoggerSim::note(std::string_view line) const {
  if (trace_) trace_(line);
}

}  // namespace vek::sim
