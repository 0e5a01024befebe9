/*
 * Turns one answer into the faulty one sent in its place. Corrupting and mismatching need the
 * whole LoggerAnswer, because a frame is changed in its bytes while a record is parsed and
 * formatted anew. The other three work on plain bytes and draw from the caller's FaultDice, so the
 * order of calls and draws is part of what a seed repeats.
 */
#include "answer_faults.h"

#include <span>
#include <string>
#include <string_view>

#include "sim_record.h"

namespace vek::sim {

namespace {

// 2^32: a draw of the 32-bit generator scaled into 0..n-1 by multiplication, the same on every library.
constexpr uint64_t kGeneratorRange = uint64_t{1} << 32;

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

FaultDice::FaultDice(uint32_t seed) : random_(seed) {}

// The product is taken in 64 bits because it can pass 2^32. With n = 10, a draw of 2^31 gives 5,
// and the largest draw gives 9.
uint32_t FaultDice::below(uint32_t n) { return static_cast<uint32_t>(uint64_t{random_()} * n / kGeneratorRange); }

LoggerAnswer CorruptAnswer(LoggerAnswer answer) {
  if (answer.kind == LoggerAnswer::Kind::Frame) {
    // Needs a frame of at least one byte; flipping one bit guarantees that the last byte differs.
    answer.bytes.back() ^= 0x01;
  } else if (answer.kind == LoggerAnswer::Kind::Record) {
    const auto record = ParseRecordLine(AsText(answer.bytes));
    if (!record) return answer;
    // Same record, checksum one off.
    std::string line = FormatRecordLine(*record);
    // Relies on FormatRecordLine ending with the two checksum digits and nothing after them.
    const std::size_t at = line.size() - 2;
    // The cast to eight bits makes FF wrap to 00, so the result still fits two digits.
    const uint8_t wrong = static_cast<uint8_t>((*UpperHexValue(line[at]) << 4 | *UpperHexValue(line[at + 1])) + 1);
    line.replace(at, 2, HexBytes(std::span(&wrong, 1)));
    answer.bytes.assign(line.begin(), line.end());
  }
  return answer;
}

LoggerAnswer MismatchAnswer(LoggerAnswer answer) {
  if (answer.kind != LoggerAnswer::Kind::Record) return CorruptAnswer(std::move(answer));
  auto record = ParseRecordLine(AsText(answer.bytes));
  // Without a data byte to change, the answer is still made faulty, by its checksum.
  if (!record || record->data.empty()) return CorruptAnswer(std::move(answer));
  record->data.front() ^= 0xFF;
  const std::string line = FormatRecordLine(*record);
  answer.bytes.assign(line.begin(), line.end());
  return answer;
}

std::vector<uint8_t> TruncateAnswer(std::vector<uint8_t> bytes, FaultDice& dice) {
  if (bytes.size() < 2) return {};
  // For 10 bytes, below(9) gives 0 to 8, so 1 to 9 bytes stay: never none, never all.
  bytes.resize(1 + dice.below(static_cast<uint32_t>(bytes.size() - 1)));
  return bytes;
}

std::vector<uint8_t> GarbleAnswer(std::vector<uint8_t> bytes, FaultDice& dice) {
  if (bytes.empty()) return bytes;
  // The position is below the size, so garbage never lands after the last byte.
  const auto at = static_cast<std::ptrdiff_t>(dice.below(static_cast<uint32_t>(bytes.size())));
  std::vector<uint8_t> garbage(1 + dice.below(kMaxGarbageBytes));
  for (auto& b : garbage) b = static_cast<uint8_t>(dice.below(256));
  bytes.insert(bytes.begin() + at, garbage.begin(), garbage.end());
  return bytes;
}

std::vector<uint8_t> DuplicateAnswer(std::vector<uint8_t> bytes, FaultDice& dice) {
  if (bytes.empty()) return bytes;
  const auto size = static_cast<uint32_t>(bytes.size());
  // Half of the time the whole answer, which the host reads whole and the next purge drops;
  // else a run inside it, which shifts what the host reads.
  uint32_t from = 0;
  uint32_t to = size;
  if (dice.below(2) == 1) {
    from = dice.below(size);
    // With size 10 and from 4, below(6) gives 0 to 5 and to becomes 5 to 10: the run is never
    // empty and never passes the end.
    to = from + 1 + dice.below(size - from);
  }
  // The run is copied first, since inserting into the vector may move the bytes it comes from.
  const std::vector<uint8_t> run(bytes.begin() + from, bytes.begin() + to);
  bytes.insert(bytes.begin() + to, run.begin(), run.end());
  return bytes;
}

// For 10 characters: 200 + 10 + 30 = 240 ms.
SimClock::duration DelayFor(std::size_t chars) {
  return kHostReadTimeoutConstant + kHostReadTimeoutPerChar * static_cast<int64_t>(chars) + kDelayPastTimeout;
}

}  // namespace vek::sim
