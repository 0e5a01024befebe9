#include "cli/update_record_options.h"

#include <CLI/CLI.hpp>

#include "cli/update_record_history.h"
#include "cli/visible_text.h"

#include "app/update_record_file.h"

namespace vek::cli {

void AddRecordOptions(CLI::App& app, RecordChoice& choice) {
#ifdef _WIN32
  const char* perUser = "%LOCALAPPDATA%\\VEK720\\updates.jsonl";
#else
  const char* perUser = "$XDG_STATE_HOME/vek720/updates.jsonl, ~/.local/state/vek720/updates.jsonl without it";
#endif
  auto* record = app.add_option("--record", choice.file,
                                std::string("Append each run's entry to this update record instead of the per-user "
                                            "one (") + perUser + "; at most 4 MiB, the oldest lines go first)");
  auto* none = app.add_flag("--no-record", choice.none, "Keep no update record of this run")->excludes(record);
  app.add_flag("--require-record", choice.required,
               "Stop before the logger is touched, with exit status 2, when the update record cannot be "
               "written (for a line that must have an entry of every unit)")
      ->excludes(none);
  app.add_option("--record-checked", choice.checked)->check(CLI::IsMember({"fine", "told"}))->group("");
  auto* history = app.add_flag("--history", choice.history,
                               "Print the update record (oldest first; with --json its lines), of the --port "
                               "named, if any, and exit");
  app.add_option("--since", choice.since, "With --history: entries started at or after this UTC time "
                                          "(2026-12-17, 2026-12-17T08:00:00, or an entry's own start such as "
                                          "2026-12-17T07:24:34.123Z)")
      ->needs(history)
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            std::string why;
            return NormalizedSince(value, &why).empty() ? "\"" + VisibleText(value) + "\" is " + why : std::string();
          },
          "DATE"));
  app.add_option("--serial", choice.serial,
                 "With --history: entries of the adapter with this serial number (letter case ignored)")
      ->needs(history);
}

std::filesystem::path RecordPlace(const RecordChoice& choice) {
  if (choice.none) return {};
  if (!choice.file.empty()) return PathFromUtf8(choice.file);
  return DefaultRecordPath();
}

bool CheckRecordPlace(RecordChoice& choice, std::FILE* err) {
  if (choice.none || !choice.checked.empty()) return true;
  const std::filesystem::path place = RecordPlace(choice);
  const std::optional<std::string> problem =
      place.empty() ? std::optional<std::string>("no folder for it (HOME is not set)") : RecordPlaceProblem(place);
  choice.checked = problem ? "told" : "fine";
  if (!problem) return true;
  const std::string name = place.empty() ? std::string() : " " + PathToUtf8(place);
  std::fprintf(err, "vek720-update: the update record%s cannot be written: %s; %s\n", name.c_str(), problem->c_str(),
               choice.required ? "--require-record: the logger was not touched" : "the update goes on without it");
  return !choice.required;
}

std::string RecordCheckedArgument(const RecordChoice& choice) {
  return choice.checked.empty() ? std::string() : "--record-checked=" + choice.checked;
}

std::filesystem::path SessionRecordPlace(const RecordChoice& choice) {
  // Tried all the same when the check failed, as the place may have been mended meanwhile.
  return choice.none ? std::filesystem::path() : RecordPlace(choice);
}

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
