#include "cli/update_record_history_csv.h"

#include "cli/console.h"
#include "cli/visible_text.h"

namespace vek::cli {

namespace {

// A column: the record's field, inside `outer` when that is set.
struct Column {
  const char* outer;
  const char* key;
};

constexpr Column kColumns[] = {
    {nullptr, "start"},
    {nullptr, "end"},
    {nullptr, "host"},
    {nullptr, "program"},
    {nullptr, "version"},
    {nullptr, "port"},
    {"adapter", "serial_number"},
    {"adapter", "physical_path"},
    {"logger_before", "class"},
    {"logger_before", "firmware_version"},
    {"logger_before", "bootloader_class"},
    {"logger_before", "bootloader_version"},
    {"logger_after", "class"},
    {"image", "version"},
    {"image", "sha256"},
    {"outcome", "exit_status"},
    {"outcome", "word"},
    {nullptr, "repeats"},
    {nullptr, "duration_s"},
    {nullptr, "slot"},
    {nullptr, "slot_label"},
    {nullptr, "unit"},
    {nullptr, "station_run"},
};

std::string Header(const Column& c) { return c.outer ? std::string(c.outer) + "." + c.key : std::string(c.key); }

const nlohmann::json* Find(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string Cell(const nlohmann::json& entry, const Column& c) {
  const nlohmann::json* value = c.outer ? Find(entry, c.outer) : &entry;
  if (value) value = Find(*value, c.key);
  if (!value) return {};
  if (value->is_number() || value->is_boolean()) return CsvField(value->dump(), true);
  if (!value->is_string()) return {};
  // Line by line: the line feeds are the field's own and stay, quoted; anything else that
  // would act on a terminal is made visible.
  const std::string& text = value->get_ref<const std::string&>();
  std::string shown;
  for (std::size_t from = 0;;) {
    const std::size_t feed = text.find('\n', from);
    shown += VisibleText(std::string_view(text).substr(from, feed == std::string::npos ? feed : feed - from));
    if (feed == std::string::npos) break;
    shown += '\n';
    from = feed + 1;
  }
  return CsvField(shown);
}

void Row(std::string& row, std::FILE* out) {
  row += "\r\n";
  std::fwrite(row.data(), 1, row.size(), out);
}

}  // namespace

std::string CsvField(std::string_view text, bool number) {
  std::string field;
  // As OWASP advises for CSV injection: the characters a spreadsheet starts a formula with, and
  // the tab and carriage return that some of them skip before looking.
  if (!number && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    field = "'";
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void PrintHistoryCsv(const std::vector<RecordObject>& entries, std::FILE* out) {
  // CR LF are the file's own line ends: Windows must not make CR CR LF of them.
  KeepLineEnds(out);
  std::string row;
  for (const Column& c : kColumns) row += (row.empty() ? "" : ",") + Header(c);
  Row(row, out);
  for (const RecordObject& r : entries) {
    row.clear();
    bool first = true;
    for (const Column& c : kColumns) {
      if (!first) row += ',';
      first = false;
      row += Cell(r.object, c);
    }
    Row(row, out);
  }
}

}  // namespace vek::cli
