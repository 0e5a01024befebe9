#include "cli/update_record_history.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/update_record_file.h"
#include "app/update_record_reading.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/update_record_history_csv.h"
#include "cli/terminal_redraw.h"
#include "cli/update_record_history_summary.h"
#include "cli/update_record_history_table.h"
#include "cli/visible_text.h"
#include "ports/adapter_names.h"

namespace vek::cli {

namespace {

std::string Text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return {};
}

std::string Nested(const nlohmann::json& object, const char* outer, const char* key) {
  const auto it = object.find(outer);
  return it != object.end() && it->is_object() ? Text(*it, key) : std::string();
}

// The same device named with or without /dev/.
bool SamePort(const std::string& recorded, const std::string& asked) {
  return recorded == asked || recorded == "/dev/" + asked || "/dev/" + recorded == asked;
}

// The adapter of an entry as far as its record tells: its serial number and location, and
// for a run that was given an adapter name and found no port, the name itself.
ListedPort RecordedPort(const nlohmann::json& entry) {
  ListedPort listed{Text(entry, "port"), {}};
  listed.adapter.serialNumber = Nested(entry, "adapter", "serial_number");
  listed.adapter.physicalPath = Nested(entry, "adapter", "physical_path");
  const PortName named = ParsePortName(listed.port);
  if (named.form == PortNameForm::SerialNumber && listed.adapter.serialNumber.empty())
    listed.adapter.serialNumber = named.value;
  if (named.form == PortNameForm::Location && listed.adapter.physicalPath.empty())
    listed.adapter.physicalPath = named.value;
  return listed;
}

// Whether `asked`, as --port takes it, names the port of an entry: a device name the device
// the run was given, an adapter name that adapter, matched as --port matches a present one.
bool IsEntryOf(const ListedPort& recorded, const std::string& asked) {
  const PortName name = ParsePortName(asked);
  if (name.form == PortNameForm::Device) return SamePort(recorded.port, asked);
  return !MatchingPorts(name, {recorded}).empty();
}

bool IsDigits(const std::string& t, std::size_t from, std::size_t count) {
  if (from + count > t.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string NormalizedSince(const std::string& text, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return std::string();
  };
  constexpr const char* kForms = "UTC: 2026-12-17, 2026-12-17T08:00, 2026-12-17T08:00:00 or 2026-12-17T07:24:34.123Z";
  std::string t = text;
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  // "YYYY-MM-DD", then optionally "THH:MM", ":SS" and ".f" to ".fff".
  bool shaped = IsDigits(t, 0, 4) && t.size() >= 10 && t[4] == '-' && IsDigits(t, 5, 2) && t[7] == '-' &&
                IsDigits(t, 8, 2);
  std::size_t fraction = 0;
  if (shaped && t.size() > 10) {
    shaped = (t[10] == 'T' || t[10] == 't' || t[10] == ' ') && IsDigits(t, 11, 2) && t.size() >= 16 &&
             t[13] == ':' && IsDigits(t, 14, 2);
    if (shaped && t.size() > 16) shaped = t.size() >= 19 && t[16] == ':' && IsDigits(t, 17, 2);
    if (shaped && t.size() > 19) {
      fraction = t.size() - 20;
      shaped = t[19] == '.' && fraction >= 1 && fraction <= 3 && IsDigits(t, 20, fraction);
    }
  }
  if (!shaped) return refuse("not a date and time (" + std::string(kForms) + ")");

  if (t.size() > 10) t[10] = 'T';
  std::string full = t.substr(0, std::min<std::size_t>(t.size(), 19)) +
                     std::string("T00:00:00").substr(std::min<std::size_t>(t.size(), 19) - 10) + ".";
  full += fraction ? t.substr(20) + std::string(3 - fraction, '0') : std::string("000");
  const int year = std::stoi(full.substr(0, 4)), month = std::stoi(full.substr(5, 2));
  const int day = std::stoi(full.substr(8, 2)), hour = std::stoi(full.substr(11, 2));
  const int minute = std::stoi(full.substr(14, 2)), second = std::stoi(full.substr(17, 2));
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  if (month < 1 || month > 12) return refuse("not a date and time: there is no month " + full.substr(5, 2));
  if (day < 1 || day > DaysIn(year, month))
    return refuse("not a date and time: " + std::string(kMonths[month - 1]) + " " + full.substr(0, 4) + " has " +
                  std::to_string(DaysIn(year, month)) + " days");
  if (hour > 23 || minute > 59 || second > 59)
    return refuse("not a date and time: hours go from 00 to 23, minutes and seconds from 00 to 59");
  return full;
}

int PrintHistory(const RecordChoice& choice, const std::vector<std::string>& ports, bool json, std::FILE* out,
                 std::FILE* err) {
  const std::filesystem::path place = RecordPlace(choice);
  if (place.empty()) {
    std::fprintf(err, "vek720-update: no update record to read (--no-record, or HOME is not set)\n");
    return kExitUsage;
  }
  // The name as the user gave it, or from the environment: shown, not printed raw.
  const std::string name = VisibleText(PathToUtf8(place));
  std::string why;
  const std::optional<std::string> text = ReadRecordText(place, why);
  if (!text) {
    std::fprintf(err, "vek720-update: cannot read the update record %s: %s\n", name.c_str(), why.c_str());
    return kExitFailure;
  }
  std::error_code absent;
  if (text->empty() && !std::filesystem::exists(place, absent) && !absent) {
    // Not a failure: no run has written a record there yet, which a script asking for the
    // history of a new line meets. Said, rather than a table with no rows.
    std::fprintf(err, "vek720-update: no update record at %s: no run has written one there\n", name.c_str());
    return kExitSuccess;
  }
  RecordContents contents = ParseRecord(*text);
  for (const SkippedLine& s : contents.skipped)
    std::fprintf(err, "vek720-update: %s:%s: skipped: %s\n", name.c_str(), std::to_string(s.line).c_str(),
                 s.why.c_str());

  // Checked as the option was given; a time that passed the check cannot fail here.
  const std::string since = choice.since.empty() ? std::string() : NormalizedSince(choice.since);
  const PortName serial{PortNameForm::SerialNumber, choice.serial};
  std::vector<RecordObject> shown;
  for (RecordObject& r : contents.objects) {
    const ListedPort recorded = RecordedPort(r.object);
    if (!ports.empty() &&
        std::none_of(ports.begin(), ports.end(), [&](const std::string& p) { return IsEntryOf(recorded, p); }))
      continue;
    if (!choice.serial.empty() && MatchingPorts(serial, {recorded}).empty()) continue;
    if (!since.empty()) {
      const std::string start = Text(r.object, "start");
      const std::string at = NormalizedSince(start);
      if ((at.empty() ? start : at) < since) continue;
    }
    shown.push_back(std::move(r));
  }
  // Runs side by side append in the order they end; the table is in the order they started.
  std::stable_sort(shown.begin(), shown.end(), [](const RecordObject& a, const RecordObject& b) {
    return Text(a.object, "start") < Text(b.object, "start");
  });

  if (choice.summary) {
    PrintSlotSummaries(SummarizeBySlot(shown), json, out);
  } else if (choice.csv) {
    PrintHistoryCsv(shown, out);
  } else if (json) {
    // The objects come from parsed lines: valid UTF-8, which JSON's writer escapes as JSON does.
    for (const RecordObject& r : shown) std::fprintf(out, "%s\n", TerminalSafeJson(r.object.dump()).c_str());
  } else {
    // Every cell is a record's text, which anything may have written: made visible, so that a
    // row stays one line and nothing reaches the terminal as a control.
    const auto cell = [](const std::string& value) { return value.empty() ? std::string("-") : VisibleText(value); };
    std::vector<HistoryRow> rows;
    rows.reserve(shown.size());
    for (const RecordObject& r : shown) {
      const auto& o = r.object;
      rows.push_back({VisibleText(Text(o, "start")), VisibleText(Text(o, "port")),
                      cell(Nested(o, "adapter", "serial_number")), cell(Nested(o, "image", "version")),
                      cell(Nested(o, "image", "sha256").substr(0, 12)), VisibleText(Nested(o, "outcome", "exit_status")),
                      VisibleText(Nested(o, "outcome", "word")), VisibleText(Text(o, "records_sent")),
                      VisibleText(Text(o, "repeats")), VisibleText(Text(o, "duration_s")) + "s"});
    }
    // Fitted to a terminal, one column short of it as some wrap when the last is written. Into
    // a pipe or a file every column stays, whatever COLUMNS says: a script or a spreadsheet
    // reads the whole table, and a shell's COLUMNS is the terminal's, not the pipe's reader's.
    const int width = IsTerminal(out) ? std::max(TerminalColumns(out) - 1, 1) : 0;
    for (const std::string& line : HistoryTableLines(rows, width)) std::fprintf(out, "%s\n", line.c_str());
  }
  std::fflush(out);
  return kExitSuccess;
}

}  // namespace vek::cli
