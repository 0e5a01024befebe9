#include "logger_sim.h"

#include <span>
#include <string>
#include <string_view>

namespace vek::sim {

namespace {

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

}  // namespace

LoggerAnswer CorruptAnswer(LoggerAnswer answer) {
  if (answer.kind == LoggerAnswer::Kind::Frame) {
    answer.bytes.back() ^= 0x01;
  } else if (answer.kind == LoggerAnswer::Kind::Record) {
    const auto record = ParseRecordLine(AsText(answer.bytes));
    if (!record) return answer;
    // Same record, checksum one off.
    std::string line = FormatRecordLine(*record);
    const std::size_t at = line.size() - 2;
    const uint8_t wrong = static_cast<uint8_t>((*UpperHexValue(line[at]) << 4 | *UpperHexValue(line[at + 1])) + 1);
    line.replace(at, 2, HexBytes(std::span(&wrong, 1)));
    answer.bytes.assign(line.begin(), line.end());
  }
  return answer;
}

LoggerAnswer MismatchAnswer(LoggerAnswer answer) {
  if (answer.kind != LoggerAnswer::Kind::Record) return CorruptAnswer(std::move(answer));
  auto record = ParseRecordLine(AsText(answer.bytes));
  if (!record || record->data.empty()) return CorruptAnswer(std::move(answer));
  record->data.front() ^= 0xFF;
  const std::string line = FormatRecordLine(*record);
  answer.bytes.assign(line.begin(), line.end());
  return answer;
}

LoggerSim::LoggerSim(const LoggerConfig& config, const FaultSettings& faults, TraceSink trace)
    : trace_(std::move(trace)), settings_(faults), model_(config, trace_), faults_(faults) {}

std::vector<SimAction> LoggerSim::receive(uint8_t byte, SimTime at) {
  std::vector<SimAction> actions;
  for (const auto& message : framer_.push(byte, at)) {
    for (auto& action : handle(message, at)) actions.push_back(std::move(action));
  }
  return actions;
}

void LoggerSim::poll(SimTime now) {
  // An abandoned message never gets an answer, so nothing comes back from this.
  for (const auto& message : framer_.poll(now)) handle(message, now);
}

std::vector<SimAction> LoggerSim::handle(const HostMessage& message, SimTime at) {
  LoggerAnswer answer;
  switch (message.kind) {
    case HostMessage::Kind::Discard:
      note("rx discard " + HexBytes(message.bytes));
      return {};
    case HostMessage::Kind::Frame:
      note("rx frame " + HexBytes(message.bytes));
      answer = model_.handleFrame(std::span<const uint8_t, protocol::kFrameSize>(message.bytes.data(), protocol::kFrameSize));
      break;
    case HostMessage::Kind::Record:
      note("rx record " + std::string(AsText(message.bytes)));
      answer = model_.handleRecord(message.record);
      break;
  }

  std::vector<SimAction> actions;
  const auto target = TargetOf(message);
  const auto hit = target ? faults_.onMessage(*target, !answer.empty()) : std::nullopt;
  if (hit) {
    note("fault " + std::string(FaultKindName(hit->kind)) + " " + std::string(FaultTargetName(hit->target)) + " " +
         std::to_string(hit->n));
    switch (hit->kind) {
      case FaultKind::Drop: answer = {}; break;
      case FaultKind::Corrupt: answer = CorruptAnswer(std::move(answer)); break;
      case FaultKind::Mismatch:
        answer = *target == FaultTarget::Record ? MismatchAnswer(std::move(answer)) : CorruptAnswer(std::move(answer));
        break;
      case FaultKind::Silent: silentUntil_ = at + settings_.silentFor; break;
      case FaultKind::Unplug:
        answer = {};
        framer_.reset();
        actions.push_back({SimAction::Kind::Unplug, {}});
        break;
    }
  }
  if (silentUntil_ && at < *silentUntil_) answer = {};

  if (!answer.empty()) {
    const bool frame = answer.kind == LoggerAnswer::Kind::Frame;
    note(frame ? "tx frame " + HexBytes(answer.bytes) : "tx record " + std::string(AsText(answer.bytes)));
    actions.push_back({SimAction::Kind::Send, std::move(answer.bytes)});
  }
  return actions;
}

void LoggerSim::note(std::string_view line) const {
  if (trace_) trace_(line);
}

}  // namespace vek::sim
