#include "station/unit_progress.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "link/evek.h"
#include "link/notification.h"

namespace vek {

namespace {

// Longer texts than these are not what our own child prints: such an event is left out whole.
constexpr size_t kMaxText = 1024;
constexpr size_t kMaxSerialNumber = 128;
// An image has a few thousand records; more than this is no count of ours.
constexpr int64_t kMaxRecords = 1'000'000;
constexpr int kExitSuccess = 0;

// A string field of `event`: nothing when it is missing, not a string or too long; `bad` is
// set for the last two, so that the event is dropped rather than read in part.
std::optional<std::string> TextField(const nlohmann::json& event, const char* name, size_t maxSize, bool& bad) {
  const auto it = event.find(name);
  if (it == event.end()) return std::nullopt;
  if (!it->is_string() || it->get_ref<const std::string&>().size() > maxSize) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// An integer field within [low, high], nothing when it is missing or null; anything else sets `bad`.
std::optional<int64_t> IntField(const nlohmann::json& event, const char* name, int64_t low, int64_t high, bool& bad) {
  const auto it = event.find(name);
  if (it == event.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) {
    bad = true;
    return std::nullopt;
  }
  const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)
                        ? INT64_MAX
                        : it->get<int64_t>();
  if (v < low || v > high) {
    bad = true;
    return std::nullopt;
  }
  return v;
}

// "V3.26" out of "Update VEK720 V3.26 BL3.0" or "Update VEK720 V3.26 succesfully completed.":
// the first word that is a V, digits, a dot and digits.
std::string VersionIn(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    const size_t dot = word.find('.');
    auto digits = [](std::string_view s) {
      return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (word.size() >= 4 && word[0] == 'V' && dot != std::string_view::npos && digits(word.substr(1, dot - 1)) &&
        digits(word.substr(dot + 1)))
      return std::string(word);
    at = end + 1;
  }
  return {};
}

// The words of a `cause` our child names, or nothing for one that says no more than its code.
const char* CauseWords(std::string_view cause) {
  struct Known {
    std::string_view cause;
    const char* words;
  };
  static constexpr Known kKnown[] = {
      {"no-such-device", "no such device"},
      {"permission-denied", "no permission"},
      {"busy", "port busy"},
      {"not-a-serial-port", "not a serial port"},
      {"modem-manager", "no answer (ModemManager?)"},
  };
  for (const Known& k : kKnown)
    if (k.cause == cause) return k.words;
  return nullptr;
}

void Fail(SlotView& row, std::string reason) {
  row.state = SlotState::Failed;
  row.reason = std::move(reason);
}

// Applies `event` to `row`; false, with `row` in any state, when the event is to be dropped.
bool Apply(const nlohmann::json& event, SlotView& row) {
  if (!event.is_object()) return false;
  bool bad = false;
  const auto codeIt = event.find("code");
  if (codeIt == event.end() || !(codeIt->is_null() || codeIt->is_number_integer())) return false;
  const std::optional<int64_t> code = codeIt->is_null() ? std::nullopt : IntField(event, "code", INT32_MIN, INT32_MAX, bad);
  const std::optional<int64_t> value = IntField(event, "value", INT32_MIN, INT32_MAX, bad);
  const std::optional<std::string> text = TextField(event, "text", kMaxText, bad);
  const std::optional<std::string> cause = TextField(event, "cause", kMaxText, bad);
  std::optional<std::string> serialNumber;
  if (const auto adapter = event.find("adapter"); adapter != event.end()) {
    if (!adapter->is_object()) return false;
    serialNumber = TextField(*adapter, "serial_number", kMaxSerialNumber, bad);
  }
  if (bad) return false;

  if (!code) {
    ShowUpdating(row);
  } else {
    switch (*code) {
      case note::kProgress: {
        if (!value || *value < 0 || *value > 100) return false;
        const std::optional<int64_t> total = IntField(event, "record_total", 0, kMaxRecords, bad);
        const std::optional<int64_t> sent = IntField(event, "records_sent", 0, total.value_or(0), bad);
        if (bad || sent.has_value() != total.has_value()) return false;
        row.state = SlotState::Updating;
        row.percent = static_cast<int>(*value);
        if (total) {
          row.recordsSent = static_cast<int>(*sent);
          row.recordTotal = static_cast<int>(*total);
        }
        break;
      }
      case note::kUpdateStart: {
        if (!text) return false;
        row.state = SlotState::Updating;
        row.version = VersionIn(*text);
        break;
      }
      case note::kSuccess: {
        if (const std::string v = text ? VersionIn(*text) : std::string(); !v.empty()) row.version = v;
        row.state = SlotState::Passed;
        row.percent = 100;
        row.recordsSent = row.recordTotal;
        row.reason.clear();
        break;
      }
      case note::kError: {
        if (!value) return false;
        const char* words = cause ? CauseWords(*cause) : nullptr;
        if (words == nullptr) words = *value == 0 ? "fatal error" : ReasonWords(static_cast<int>(*value));
        Fail(row, words);
        break;
      }
      case note::kCommunicationRepeat: Fail(row, ReasonWords(err::kNoAnswer)); break;
      default:
        // The logger's facts and the other notes change nothing a row shows.
        break;
    }
  }
  if (serialNumber) row.serialNumber = *serialNumber;
  return true;
}

}  // namespace

const char* ReasonWords(int code) {
  switch (code) {
    case err::kPortNotReady: return "port not ready";
    case err::kPortIo: return "port error";
    case err::kCancelled: return "cancelled";
    case err::kNoAnswer: return "no answer";
    case err::kNoUpdate: return "no update for it";
    case err::kNotReady: return "logger not ready";
    case err::kLastLineWrong: return "image's last line wrong";
    case err::kConversion: return "bad record in image";
    case err::kEchoMismatch: return "echo differs";
    case err::kWrongClassAfterRestart: return "wrong class after restart";
    case err::kInvalidAnswer: return "invalid answer";
    case err::kNoImage: return "no image fits";
    case err::kReadInfoOnly: return "info read only";
    case 2: return "refused to start";
    default: return "failed";
  }
}

void ApplyUnitEvent(const nlohmann::json& event, SlotView& row) noexcept {
  try {
    SlotView next = row;
    if (Apply(event, next)) row = std::move(next);
  } catch (...) {
    // Out of memory for a copy: the event is lost, the row stays as it was.
  }
}

void ApplyUnitExit(int exitStatus, SlotView& row) noexcept {
  try {
    if (exitStatus == kExitSuccess) {
      if (row.state != SlotState::Passed) {
        row.state = SlotState::Passed;
        row.percent = 100;
        row.recordsSent = row.recordTotal;
        row.reason.clear();
      }
    } else if (row.state != SlotState::Failed || row.reason.empty()) {
      Fail(row, ReasonWords(exitStatus));
    }
  } catch (...) {
    // The reason's words did not fit in memory: the row keeps its state.
  }
}

}  // namespace vek
