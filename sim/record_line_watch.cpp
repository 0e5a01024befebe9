#include "record_line_watch.h"

#include "link/protocol.h"
#include "sim_record.h"

namespace vek::sim {

namespace {

// Characters of a record line up to its type pair (':', length, address, type): from here
// on the logger knows whether a line under way is a data record.
constexpr std::size_t kTypeKnownAt = 9;
constexpr std::size_t kTypePairAt = 7;

bool IsDataRecordLine(std::span<const uint8_t> line) {
  const auto high = UpperHexValue(static_cast<char>(line[kTypePairAt]));
  const auto low = UpperHexValue(static_cast<char>(line[kTypePairAt + 1]));
  return high && low && (*high << 4 | *low) == protocol::kRecordTypeData;
}

}  // namespace

std::optional<LineCut> RecordLineWatch::step(std::span<const uint8_t> line, SimTime at, const PowerCutPlan& cuts) {
  // A line that did not grow by exactly this byte is a new one, or none: an earlier line's
  // pending cut goes with it.
  if (line.empty() || line.size() != chars_ + 1) pending_.reset();
  chars_ = line.size();
  if (line.empty()) return std::nullopt;
  if (!pending_) {
    if (const auto point = cuts.onRecordChars(line.size())) pending_ = LineCut{*point, at};
  }
  if (!pending_ || line.size() < kTypeKnownAt) return std::nullopt;
  const LineCut cut = *pending_;
  pending_.reset();
  if (!IsDataRecordLine(line)) return std::nullopt;
  return cut;
}

void RecordLineWatch::reset() {
  chars_ = 0;
  pending_.reset();
}

}  // namespace vek::sim
