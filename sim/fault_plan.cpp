/*
 * Reads fault specifications from text and decides, message by message, which fault strikes. One
 * table per enum serves both directions, printing names and parsing them, and the parsers return
 * nothing unless the whole text fits. FaultInjector copies the schedule and the rates, then
 * expects one onMessage call per message. Its counters and generator carry over between calls, so
 * the sequence of messages affects what a seed produces.
 */
#include "fault_plan.h"

#include <array>
#include <charconv>
#include <utility>

namespace vek::sim {

namespace {

// A new kind needs a row here and a larger array size; without a row it prints as "?", cannot be
// parsed and is left out of AllFaultKinds.
constexpr std::array<std::pair<FaultKind, std::string_view>, 10> kKindNames{{
    {FaultKind::Drop, "drop"},
    {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Mismatch, "mismatch"},
    {FaultKind::Silent, "silent"},
    {FaultKind::Unplug, "unplug"},
    {FaultKind::Truncate, "truncate"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::Duplicate, "duplicate"},
    {FaultKind::Delay, "delay"},
    {FaultKind::LostEcho, "lost-echo"},
}};

constexpr std::array<std::pair<FaultTarget, std::string_view>, 3> kTargetNames{{
    {FaultTarget::Frame, "frame"},
    {FaultTarget::Request, "request"},
    {FaultTarget::Record, "record"},
}};

template <typename Table>
auto FindByName(const Table& table, std::string_view name) -> std::optional<typename Table::value_type::first_type> {
  for (const auto& [value, text] : table) {
    if (text == name) return value;
  }
  return std::nullopt;
}

template <typename Table, typename Value>
std::string_view NameOf(const Table& table, Value value) {
  for (const auto& [v, text] : table) {
    if (v == value) return text;
  }
  return "?";
}

// 2^32: turns one draw of the 32-bit generator into [0, 1) the same way on every library.
constexpr double kGeneratorRange = 4294967296.0;

}  // namespace

std::string_view FaultKindName(FaultKind kind) { return NameOf(kKindNames, kind); }
std::string_view FaultTargetName(FaultTarget target) { return NameOf(kTargetNames, target); }

std::vector<FaultKind> AllFaultKinds() {
  std::vector<FaultKind> kinds;
  for (const auto& [kind, name] : kKindNames) kinds.push_back(kind);
  return kinds;
}

std::optional<ScheduledFault> ParseScheduledFault(std::string_view text) {
  const auto at = text.find('@');
  // The colon is sought after the '@'. In "drop@record:17" they are at 4 and 11, so the target is
  // the 6 characters from 5 and the count is "17".
  const auto colon = text.find(':', at == std::string_view::npos ? 0 : at);
  if (at == std::string_view::npos || colon == std::string_view::npos) return std::nullopt;
  const auto kind = FindByName(kKindNames, text.substr(0, at));
  const auto target = FindByName(kTargetNames, text.substr(at + 1, colon - at - 1));
  const std::string_view count = text.substr(colon + 1);
  uint32_t n = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), n);
  // Comparing end with the end of the text refuses "17x", and a count past 32 bits sets error.
  // Zero is refused because messages count from 1, so it could never match.
  if (!kind || !target || count.empty() || error != std::errc{} || end != count.data() + count.size() || n == 0) {
    return std::nullopt;
  }
  return ScheduledFault{*kind, *target, n};
}

std::optional<FaultRate> ParseFaultRate(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const auto kind = FindByName(kKindNames, text.substr(0, equals));
  const std::string_view value = text.substr(equals + 1);
  double probability = -1.0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), probability);
  if (!kind || value.empty() || error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  // Written as a negated range test so that "nan", which from_chars accepts, is refused too.
  if (!(probability >= 0.0 && probability <= 1.0)) return std::nullopt;
  return FaultRate{*kind, probability};
}

FaultInjector::FaultInjector(const FaultSettings& settings)
    : scheduled_(settings.scheduled), rates_(settings.rates), random_(settings.seed) {}

std::optional<FaultHit> FaultInjector::onMessage(FaultTarget target, bool answered) {
  // Indexed by the enum's value, so counts_ needs one entry per target. Unanswered messages are
  // counted as well, and a scheduled fault can strike them.
  const uint32_t n = ++counts_[static_cast<int>(target)];
  for (const auto& fault : scheduled_) {
    if (fault.target == target && fault.n == n) return FaultHit{fault.kind, target, n};
  }
  if (!answered) return std::nullopt;
  for (const auto& rate : rates_) {
    // A draw is below 1, so rate 1 hits whenever it is rolled and rate 0 never does. Rolling stops
    // at the first hit: with two rates of 0.5, the second strikes 0.25 of the time.
    if (static_cast<double>(random_()) / kGeneratorRange < rate.probability) return FaultHit{rate.kind, target, n};
  }
  return std::nullopt;
}

}  // namespace vek::sim
