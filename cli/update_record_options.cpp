/*
 * Declares the update record's command-line options and settles where the record lies and whether
 * it can be written. AddRecordOptions ties each option to a field of one RecordChoice, which the
 * other functions then read. CheckRecordPlace, meant to run before the update, leaves its verdict
 * in choice.checked; RecordCheckedArgument turns that into an argument for another process, and
 * TellRecordProblem consults it after a write so that the same trouble is not reported twice.
 */
#include "cli/update_record_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <system_error>

#include "cli/option_checks.h"
#include "cli/update_record_history.h"
#include "cli/visible_text.h"

#include "app/update_record_file.h"

namespace vek::cli {

namespace {

// The station's values are checked as they are taken rather than by validators: CLI11 names
// no hidden option in the errors of its own checks, and the message must say which it was.
[[noreturn]] void Refuse(const std::string& option, const std::string& why) { throw CLI::ValidationError(option, why); }

// A station's text for the record: what the record's reader takes (StationFieldsOf).
std::string StationText(const std::string& option, const std::string& text, std::size_t bound, const char* what) {
  // Refuse throws, so a text that comes back is neither empty nor over the bound. The bound is in
  // bytes, not characters: an "ü" takes two of them.
  if (text.empty()) Refuse(option, std::string("empty: name the ") + what);
  if (text.size() > bound)
    Refuse(option, "longer than any " + std::string(what) + " (" + std::to_string(text.size()) + " bytes, at most " +
                       std::to_string(bound) + ")");
  return text;
}

// A unit's number: 1, 2, ... as the station counts them; no sign, no spaces, nothing after.
int UnitNumber(const std::string& option, const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts a leading minus but no plus sign or blank, and stops at the first character
  // it cannot use. So "12" passes, while "+5" and " 5" give an error, "12a" stops before the end,
  // "0" is below 1, and a number too large for an int is reported as out of range.
  if (text.empty() || text.front() == '-' || error != std::errc() || stop != end || value < 1)
    Refuse(option, "a whole number 1 or more, not \"" + VisibleText(text) + "\"");
  return value;
}

}  // namespace

// The options keep references into `choice` and fill it only when `app` parses, after this
// function has returned, so `choice` must stay alive and in place until then.
void AddRecordOptions(CLI::App& app, RecordChoice& choice) {
  const std::string group = "Update record";
#ifdef _WIN32
  // Used for the help text only; the real place comes from DefaultRecordPath, so a change there
  // has to be repeated here.
  const char* perUser = "%LOCALAPPDATA%\\VEK720\\updates.jsonl";
#else
  const char* perUser = "$XDG_STATE_HOME/vek720/updates.jsonl, ~/.local/state/vek720/updates.jsonl without it";
#endif
  auto* record = app.add_option("--record", choice.file,
                                std::string("Append each run's entry to this update record instead of the per-user "
                                            "one (") + perUser + "; at most 4 MiB, the oldest lines go first)")
                     ->type_name("FILE")
                     ->check(NotBlank("the record's file name is empty (an unset variable?); name the file, or "
                                      "give --no-record"))
                     ->group(group);
  // CLI11 applies an exclusion both ways, so --record together with --no-record is an error in
  // whichever order they are given.
  auto* none =
      app.add_flag("--no-record", choice.none, "Keep no update record of this run")->excludes(record)->group(group);
  app.add_flag("--require-record", choice.required,
               "Stop before the logger is touched, with exit status 2, when the update record cannot be "
               "written (for a line that must have an entry of every unit)")
      ->excludes(none)
      ->group(group);
  // Hidden from the help by its empty group. The two words are the ones CheckRecordPlace stores
  // and RecordCheckedArgument passes on; a new verdict must be added here too, or the process
  // receiving it would refuse its command line.
  app.add_option("--record-checked", choice.checked)->check(CLI::IsMember({"fine", "told"}))->group("");
  // Given by a station to the child it runs on one unit, for that unit's entry.
  StationFields& station = choice.station;
  // The handler throws out of the parse on a bad value, so station.slot is set only to a text that
  // passed. A field whose option is not given is left untouched.
  app.add_option_function<std::string>("--record-slot", [&station](const std::string& v) {
       station.slot = StationText("--record-slot", v, kMaxSlotName, "slot");
     })->group("");
  app.add_option_function<std::string>("--record-slot-label", [&station](const std::string& v) {
       station.slotLabel = StationText("--record-slot-label", v, kMaxSlotLabel, "slot label");
     })->group("");
  // Taken as text so that UnitNumber judges it and its message names the option.
  app.add_option_function<std::string>("--record-unit", [&station](const std::string& v) {
       station.unit = UnitNumber("--record-unit", v);
     })->group("");
  app.add_option_function<std::string>("--record-station-run", [&station](const std::string& v) {
       station.stationRun = StationText("--record-station-run", v, kMaxStationRunId, "station run id");
     })->group("");
  auto* history = app.add_flag("--history", choice.history,
                               "Print the update record (oldest first; with --json its lines, with --csv as CSV), of the --port "
                               "named, if any, and exit")
                      ->group(group);
  app.add_option("--since", choice.since, "With --history: entries started at or after this UTC time "
                                          "(2026-12-17, 2026-12-17T08:00:00, or an entry's own start such as "
                                          "2026-12-17T07:24:34.123Z)")
      ->type_name("DATE")
      ->group(group)
      ->needs(history)
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // A validator reports success with an empty string, the reverse of NormalizedSince,
            // which is empty on failure. It only judges: the value stays as typed, so choice.since
            // may hold "2026-12-17" and has to be normalized again before it is compared with an
            // entry's start.
            std::string why;
            return NormalizedSince(value, &why).empty() ? "\"" + VisibleText(value) + "\" is " + why : std::string();
          },
          ""));
  app.add_option("--serial", choice.serial,
                 "With --history: entries of the adapter with this serial number (letter case ignored)")
      ->type_name("NUMBER")
      ->check(NotBlank("the serial number is empty (an unset variable?); name the adapter's (see --list-ports)"))
      ->group(group)
      ->needs(history);
  auto* summary = app.add_flag("--summary", choice.summary,
                               "With --history: per slot of a station (a run outside one: per port), of the entries "
                               "chosen, the units, passed (exit status 0), failed, yield in percent and the failures' "
                               "reasons counted (no-answer 3, busy 1); with --json one object per slot")
                      ->group(group)
                      ->needs(history);
  // The exclusion of --json below works only if the app already has that option when this function
  // runs; one added later is not found, and the two could then be given together.
  auto* csv = app.add_flag("--csv", choice.csv,
                           "With --history: the entries chosen as CSV for a spreadsheet (RFC 4180, UTF-8, a header "
                           "row, one row per entry); a text that begins with =, +, - or @ is led by a ' so that it "
                           "is not run as a formula")
                  ->group(group)
                  ->needs(history)
                  ->excludes(summary);
  // --json is the front end's own, for every kind of output; CSV is one more kind.
  if (CLI::Option* json = app.get_option_no_throw("--json")) csv->excludes(json);
}

// --no-record comes first, then the file named, then the per-user default. An empty path can mean
// that no record is wanted or that there is no folder for one, so callers that report trouble test
// choice.none before they call.
std::filesystem::path RecordPlace(const RecordChoice& choice) {
  if (choice.none) return {};
  if (!choice.file.empty()) return PathFromUtf8(choice.file);
  return DefaultRecordPath();
}

bool CheckRecordPlace(RecordChoice& choice, std::FILE* err) {
  // A verdict already present, from the command line or an earlier call, ends the check at once,
  // without a second look or a second message.
  if (choice.none || !choice.checked.empty()) return true;
  const std::filesystem::path place = RecordPlace(choice);
  const std::optional<std::string> problem =
      place.empty() ? std::optional<std::string>("no folder for it (HOME is not set)") : RecordPlaceProblem(place);
  // Stored before either return, since later reports and the argument for another process depend
  // on it in both cases.
  choice.checked = problem ? "told" : "fine";
  if (!problem) return true;
  // The leading blank belongs to the name, so that the message still reads properly when there is
  // no path to show.
  const std::string name = place.empty() ? std::string() : " " + PathToUtf8(place);
  std::fprintf(err, "vek720-update: the update record%s cannot be written: %s; %s\n", name.c_str(), problem->c_str(),
               choice.required ? "--require-record: the logger was not touched" : "the update goes on without it");
  // False, the sign to stop, comes only from a problem found under --require-record; otherwise the
  // message is all that happens.
  return !choice.required;
}

std::string RecordCheckedArgument(const RecordChoice& choice) {
  // Empty when no check was made, as with --no-record; the caller must then leave the argument out
  // rather than pass an empty one. After a failed check it is "--record-checked=told".
  return choice.checked.empty() ? std::string() : "--record-checked=" + choice.checked;
}

std::filesystem::path SessionRecordPlace(const RecordChoice& choice) {
  // Tried all the same when the check failed, as the place may have been mended meanwhile.
  return choice.none ? std::filesystem::path() : RecordPlace(choice);
}

// A verdict of "fine" does not silence this: the place may pass the check and the write still fail
// later. No `problem` means nothing to report, except where there is no place at all, which is
// told either way.
void TellRecordProblem(const RecordChoice& choice, const std::optional<std::string>& problem, std::FILE* err) {
  // Not said twice.
  if (choice.none || choice.checked == "told") return;
  const std::filesystem::path place = RecordPlace(choice);
  if (place.empty()) {
    std::fprintf(err, "vek720-update: the update record was not written: no folder for it (HOME is not set)\n");
    return;
  }
  if (problem)
    std::fprintf(err, "vek720-update: the update record %s was not written: %s\n", PathToUtf8(place).c_str(),
                 problem->c_str());
}

}  // namespace vek::cli
