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
  app.add_flag("--no-record", choice.none, "Keep no update record of this run")->excludes(record);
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

void WriteRunRecord(const RecordChoice& choice, UpdateRecordEntry entry, std::FILE* err) {
  if (choice.none) return;
  const std::filesystem::path place = RecordPlace(choice);
  if (place.empty()) {
    std::fprintf(err, "vek720-update: the update record was not written: no folder for it (HOME is not set)\n");
    return;
  }
  if (const auto problem = AppendUpdateRecord(place, std::move(entry)))
    std::fprintf(err, "vek720-update: the update record %s was not written: %s\n", PathToUtf8(place).c_str(),
                 problem->c_str());
}

}  // namespace vek::cli
