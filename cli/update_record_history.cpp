#include "cli/update_record_history.h"

#include <algorithm>
#include <cctype>

#include "app/update_record_file.h"
#include "app/update_record_reading.h"
#include "cli/exit_status.h"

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

}  // namespace

std::string NormalizedSince(const std::string& text) {
  std::string t = text;
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  // "YYYY-MM-DD", then optionally "THH:MM" and ":SS".
  const std::string shape = "dddd-dd-ddTdd:dd:dd";
  if (t.size() != 10 && t.size() != 16 && t.size() != 19) return {};
  for (size_t i = 0; i < t.size(); ++i) {
    const char want = shape[i];
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i]))
                    : want == 'T' ? (t[i] != 'T' && t[i] != 't' && t[i] != ' ') : t[i] != want)
      return {};
  }
  if (t.size() > 10) t[10] = 'T';
  const std::string full = t + std::string("T00:00:00").substr(t.size() - 10);
  const int month = std::stoi(full.substr(5, 2)), day = std::stoi(full.substr(8, 2));
  const int hour = std::stoi(full.substr(11, 2)), minute = std::stoi(full.substr(14, 2));
  const int second = std::stoi(full.substr(17, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return {};
  return full;
}

int PrintHistory(const RecordChoice& choice, const std::vector<std::string>& ports, bool json, std::FILE* out,
                 std::FILE* err) {
  const std::filesystem::path place = RecordPlace(choice);
  if (place.empty()) {
    std::fprintf(err, "vek720-update: no update record to read (--no-record, or HOME is not set)\n");
    return kExitUsage;
  }
  const std::string name = PathToUtf8(place);
  std::string why;
  const std::optional<std::string> text = ReadRecordText(place, why);
  if (!text) {
    std::fprintf(err, "vek720-update: cannot read the update record %s: %s\n", name.c_str(), why.c_str());
    return kExitFailure;
  }
  RecordContents contents = ParseRecord(*text);
  for (const SkippedLine& s : contents.skipped)
    std::fprintf(err, "vek720-update: %s:%s: skipped: %s\n", name.c_str(), std::to_string(s.line).c_str(),
                 s.why.c_str());

  const std::string since = choice.since.empty() ? std::string() : NormalizedSince(choice.since);
  std::vector<RecordObject> shown;
  for (RecordObject& r : contents.objects) {
    const std::string port = Text(r.object, "port");
    if (!ports.empty() && std::none_of(ports.begin(), ports.end(), [&](const std::string& p) { return SamePort(port, p); }))
      continue;
    if (!choice.serial.empty() && Nested(r.object, "adapter", "serial_number") != choice.serial) continue;
    if (!since.empty() && Text(r.object, "start").substr(0, 19) < since) continue;
    shown.push_back(std::move(r));
  }
  // Runs side by side append in the order they end; the table is in the order they started.
  std::stable_sort(shown.begin(), shown.end(), [](const RecordObject& a, const RecordObject& b) {
    return Text(a.object, "start") < Text(b.object, "start");
  });

  if (json) {
    for (const RecordObject& r : shown) std::fprintf(out, "%s\n", r.object.dump().c_str());
  } else {
    std::fprintf(out, "%-24s %-20s %-12s %-8s %-12s %6s %-20s %7s %7s %9s\n", "Start (UTC)", "Port", "Serial",
                 "Image", "SHA-256", "Status", "Outcome", "Records", "Repeats", "Duration");
    for (const RecordObject& r : shown) {
      const auto& o = r.object;
      const std::string serial = Nested(o, "adapter", "serial_number");
      const std::string version = Nested(o, "image", "version");
      const std::string digest = Nested(o, "image", "sha256").substr(0, 12);
      std::fprintf(out, "%-24s %-20s %-12s %-8s %-12s %6s %-20s %7s %7s %8ss\n", Text(o, "start").c_str(),
                   Text(o, "port").c_str(), serial.empty() ? "-" : serial.c_str(),
                   version.empty() ? "-" : version.c_str(), digest.empty() ? "-" : digest.c_str(),
                   Nested(o, "outcome", "exit_status").c_str(), Nested(o, "outcome", "word").c_str(),
                   Text(o, "records_sent").c_str(), Text(o, "repeats").c_str(), Text(o, "duration_s").c_str());
    }
  }
  std::fflush(out);
  return kExitSuccess;
}

}  // namespace vek::cli
