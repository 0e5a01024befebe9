/*
 * Turns the entry of a run into one line of JSON and takes such lines apart again. RecordLine
 * leaves out optional parts that are empty, so a reader must allow for missing keys. ParseRecord
 * splits a text at its line ends and sorts the lines into objects or skipped, each with its line
 * number. StationFieldsOf draws the station's fields from one such object, and IsCutOffObject
 * tells a torn entry from foreign text.
 */
#include "app/update_record.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include "app/update_record_reading.h"

namespace vek {

namespace {

// The high byte is the major number and the low byte the minor, neither padded: 0x031A gives
// "3.26" and 0x0305 gives "3.5".
std::string VersionText(uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u", static_cast<unsigned>(version >> 8), static_cast<unsigned>(version & 0xFF));
  return text;
}

// A key is missing when its optional is empty, so a reported 0 stays distinct from no report.
nlohmann::json LoggerObject(const LoggerFacts& f) {
  nlohmann::json o = nlohmann::json::object();
  if (f.deviceClass) o["class"] = *f.deviceClass;
  if (f.firmwareVersion) o["firmware_version"] = VersionText(*f.firmwareVersion);
  if (f.bootloaderClass) o["bootloader_class"] = *f.bootloaderClass;
  if (f.bootloaderVersion) o["bootloader_version"] = VersionText(*f.bootloaderVersion);
  if (f.platform) o["platform"] = *f.platform;
  if (f.print) o["print"] = *f.print;
  if (f.updateClass) o["update_class"] = *f.updateClass;
  return o;
}

nlohmann::json AdapterObject(const AdapterIdentity& a) {
  nlohmann::json o = nlohmann::json::object();
  const std::pair<const char*, const std::string*> fields[] = {
      {"vendor_id", &a.vendorId},         {"product_id", &a.productId}, {"serial_number", &a.serialNumber},
      {"manufacturer", &a.manufacturer}, {"product", &a.product},      {"physical_path", &a.physicalPath},
  };
  for (const auto& [name, value] : fields)
    if (!value->empty()) o[name] = *value;
  return o;
}

// A text over the bound is dropped, not shortened, and the bound counts bytes: with 128, a text of
// 128 bytes passes and one of 129 does not.
std::optional<std::string> BoundedText(const nlohmann::json& entry, const char* key, std::size_t bound) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > bound) return std::nullopt;
  return text;
}

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point at) {
  const auto sinceEpoch = at.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
  // The remainder takes the sign of the count, so a time before 1970 can give a negative one,
  // which is printed as 000 below.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis < 0 ? 0 : millis));
  return text;
}

std::string RecordLine(const UpdateRecordEntry& e) {
  nlohmann::json o;
  o["format"] = kRecordFormat;
  o["start"] = IsoUtc(e.start);
  o["end"] = IsoUtc(e.end);
  o["program"] = e.program;
  o["version"] = e.version;
  o["host"] = e.host;
  o["port"] = e.port;
  if (e.adapter && !e.adapter->empty()) o["adapter"] = AdapterObject(*e.adapter);
  if (!e.before.empty()) o["logger_before"] = LoggerObject(e.before);
  if (!e.after.empty()) o["logger_after"] = LoggerObject(e.after);
  if (e.image) o["image"] = {{"name", e.image->name}, {"version", e.image->version}, {"sha256", e.image->sha256}};
  nlohmann::json outcome = {{"exit_status", e.exitStatus}, {"word", e.word}, {"message", e.message}};
  if (!e.cause.empty()) outcome["cause"] = e.cause;
  if (!e.hint.empty()) outcome["hint"] = e.hint;
  o["outcome"] = outcome;
  o["records_sent"] = e.recordsSent;
  o["repeats"] = e.repeats;
  const StationFields& station = e.station;
  if (station.slot) o["slot"] = *station.slot;
  if (station.slotLabel) o["slot_label"] = *station.slotLabel;
  if (station.unit) o["unit"] = *station.unit;
  if (station.stationRun) o["station_run"] = *station.stationRun;
  o["duration_s"] =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(e.end - e.start).count()) / 1000.0;
  // A text that is not valid UTF-8 (a port name from a foreign locale) must not cost the line.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RecordContents ParseRecord(const std::string& text) {
  RecordContents contents;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    ++number;
    const std::size_t end = text.find('\n', start);
    // A last line without its end is skipped even if its JSON is whole, as an append writes both
    // together.
    if (end == std::string::npos) {
      contents.skipped.push_back({number, "cut off (no line end)"});
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.size() > kMaxRecordLine) {
      contents.skipped.push_back({number, "longer than an update record can be"});
      continue;
    }
    // The false turns exceptions off: bad JSON comes back as a discarded value, and the loop goes
    // on to the next line.
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      contents.skipped.push_back({number, "not JSON (torn or foreign)"});
      continue;
    }
    const auto format = object.find("format");
    if (format == object.end() || !format->is_number_integer() || format->get<int>() != kRecordFormat ||
        !object.contains("start") || !object["start"].is_string()) {
      contents.skipped.push_back({number, "not an update record of format " + std::to_string(kRecordFormat)});
      continue;
    }
    contents.objects.push_back({number, std::move(object)});
  }
  return contents;
}

// Each field is judged alone, so one of the wrong type or size is left empty without costing the
// others.
StationFields StationFieldsOf(const nlohmann::json& entry) {
  StationFields fields;
  if (!entry.is_object()) return fields;
  fields.slot = BoundedText(entry, "slot", kMaxSlotName);
  fields.slotLabel = BoundedText(entry, "slot_label", kMaxSlotLabel);
  fields.stationRun = BoundedText(entry, "station_run", kMaxStationRunId);
  const auto unit = entry.find("unit");
  if (unit != entry.end() && unit->is_number_integer()) {
    // JSON holds a 64-bit integer, signed or not: a huge one must not wrap into a small int.
    constexpr long long kMaxUnit = std::numeric_limits<int>::max();
    // The parser stores a number without a minus sign as unsigned. With 3000000000, above
    // 2147483647, huge is true, number becomes 0 and the range check leaves the unit empty; -5 is
    // signed and fails the same check.
    const bool huge =
        unit->is_number_unsigned() && unit->get<unsigned long long>() > static_cast<unsigned long long>(kMaxUnit);
    const long long number = huge ? 0 : unit->get<long long>();
    if (number >= 1 && number <= kMaxUnit) fields.unit = static_cast<int>(number);
  }
  return fields;
}

// For a torn {"a":1 of 6 bytes the parser meets the end at byte 7, and 7 > 6 gives true; {"a" x
// fails at byte 6, on the x, and gives false.
bool IsCutOffObject(std::string_view text) {
  if (text.empty() || text.front() != '{' || text.size() > kMaxRecordLine || text.find('\n') != text.npos) return false;
  try {
    [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(text);
    return false;  // whole: then it has no business without its line end
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1; an error past the last one is the input's end.
    return e.byte > text.size();
  }
}

}  // namespace vek
