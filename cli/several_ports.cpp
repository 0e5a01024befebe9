#include "cli/several_ports.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "app/update_outcome.h"
#include "cli/console.h"
#include "cli/display_width.h"
#include "cli/exit_status.h"
#include "cli/firmware_bytes_handoff.h"
#include "cli/json_objects.h"
#include "cli/several_ports_children.h"
#include "cli/station_table.h"
#include "cli/terminal_redraw.h"
#include "cli/visible_text.h"
#include "station/unit_progress.h"

namespace vek::cli {

std::vector<std::string> ChildArguments(const std::vector<std::string>& passOn, const std::string& port) {
  std::vector<std::string> args = passOn;
  args.insert(args.end(), {"--port", port, "--report-label", port, "--yes"});
  return args;
}

// Input may stop in the middle of a line: "ab\ncd" writes "ab" with its newline and leaves "cd"
// for the next call, so the caller must keep `partial` between calls.
void RelayLines(std::string& partial, std::FILE* out, bool flushAll) {
  size_t start = 0;
  for (size_t nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n', start)) {
    std::fwrite(partial.data() + start, 1, nl + 1 - start, out);
    start = nl + 1;
  }
  partial.erase(0, start);
  if (flushAll && !partial.empty()) {
    std::fprintf(out, "%s\n", partial.c_str());
    partial.clear();
  }
  std::fflush(out);
}

void DeliverLines(const ChildOutput& output, size_t index, std::string& partial, bool flushAll) {
  if (!output.line) {
    RelayLines(partial, output.out, flushAll);
    return;
  }
  size_t start = 0;
  for (size_t nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n', start)) {
    output.line(index, partial.substr(start, nl - start));
    start = nl + 1;
  }
  partial.erase(0, start);
  if (flushAll && !partial.empty()) {
    output.line(index, partial);
    partial.clear();
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// The children's runs as one table on the terminal, a row per port, redrawn in place: what
// each child tells in JSON goes into its row. What they say on standard error (a hint, a
// usage error) is kept and printed below the table once it is done, where it cannot break
// the redraw.
class PortsTable {
 public:
  PortsTable(const std::vector<std::string>& ports, std::FILE* out) : redraw_(out), started_(Clock::now()) {
    view_.slots.resize(ports.size());
    unitStarts_.resize(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
      view_.slots[i].name = ports[i];
      view_.slots[i].label = ports[i];
    }
  }

  ChildOutput Output() {
    ChildOutput output;
    output.line = [this](size_t index, const std::string& line) { Take(index, line); };
    output.tick = [this] { Draw(false); };
    output.withErrors = true;
    return output;
  }

  // The children have ended: their exit statuses settle the rows, the last draw is made, and
  // what they said besides follows it.
  void Finish(const std::vector<PortRun>& runs) {
    for (size_t i = 0; i < runs.size() && i < view_.slots.size(); ++i) {
      SlotView& row = view_.slots[i];
      const bool endedBefore = row.state == SlotState::Passed || row.state == SlotState::Failed;
      ApplyUnitExit(runs[i].exitCode, row);
      // A unit whose end its events told keeps its time; one ended only by its exit, now.
      if (!endedBefore) Ended(i);
      (runs[i].exitCode == kExitSuccess ? row.passed : row.failed) = 1;
      (runs[i].exitCode == kExitSuccess ? view_.passed : view_.failed) += 1;
    }
    Draw(true);
    for (const std::string& said : said_) std::fprintf(stderr, "%s\n", VisibleText(said).c_str());
    std::fflush(stderr);
  }

 private:
  // Our children print nothing longer; a longer line is kept only in part.
  static constexpr size_t kMaxSaid = 4096;
  static constexpr size_t kMaxSaidLines = 200;

  void Take(size_t index, const std::string& line) {
    if (index >= view_.slots.size()) return;
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object()) {
      SlotView& row = view_.slots[index];
      const SlotState before = row.state;
      ApplyUnitEvent(event, row);
      if (row.state == SlotState::Updating && before != SlotState::Updating && !unitStarts_[index])
        unitStarts_[index] = Clock::now();
      if (row.state == SlotState::Passed || row.state == SlotState::Failed) Ended(index);
      Draw(false);
    } else if (!line.empty() && said_.size() < kMaxSaidLines) {
      said_.push_back(line.substr(0, kMaxSaid));
    }
  }

  // How long the unit took, from its first start to its (last) end.
  void Ended(size_t index) {
    if (unitStarts_[index])
      view_.slots[index].took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *unitStarts_[index]);
  }

  void Draw(bool final) {
    view_.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    redraw_.Draw([this](int width) { return StationTableLines(view_, width); }, final);
  }

  StationView view_;
  TerminalRedraw redraw_;
  Clock::time_point started_;
  std::vector<std::optional<Clock::time_point>> unitStarts_;
  std::vector<std::string> said_;
};

}  // namespace

std::vector<std::string> PassOnArguments(const CLI::App& app, const std::vector<std::string>& leftOut) {
  std::vector<std::string> args;
  for (const CLI::Option* option : app.get_options()) {
    // Options the user did not give are left to the child's own defaults. One without a long name
    // cannot be written as "--name=value" and is skipped.
    if (option->count() == 0 || option->get_lnames().empty()) continue;
    const std::string name = "--" + option->get_lnames().front();
    if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    // "=" keeps a value that begins with '-' a value.
    for (const std::string& value : option->results()) args.push_back(name + "=" + value);
  }
  return args;
}

int RunOnSeveralPorts(const std::vector<std::string>& ports, const std::vector<std::string>& passOn,
                      const std::string* fileBytes, bool json, bool readInfoOnly, std::FILE* out) {
  std::vector<std::string> childPassOn = passOn;
  std::unique_ptr<BytesForChildren> handedOver;
  if (fileBytes != nullptr) {
    std::string why;
    handedOver = BytesForChildren::Make(*fileBytes, why);
    if (!handedOver) {
      std::fprintf(stderr, "vek720-update: cannot hand the firmware file to the updates of the ports: %s\n",
                   why.c_str());
      return kExitFailure;
    }
    childPassOn.push_back("--file-bytes=" + FormatInheritedBytes(handedOver->Inherited()));
  }
  const InheritedBytes* inherited = handedOver ? &handedOver->Inherited() : nullptr;
  const Clock::time_point started = Clock::now();
  std::vector<PortRun> runs;
  // On a terminal, a table in place of the children's interleaved lines, when the terminal
  // takes its escape sequences; elsewhere, and for --json, the lines as they come.
  std::optional<TerminalDrawingMode> drawing;
  if (!json && IsTerminal(out)) drawing.emplace(out);
  if (drawing && drawing->ok()) {
    childPassOn.push_back("--json");
    PortsTable table(ports, out);
    runs = RunChildren(ports, childPassOn, inherited, table.Output());
    table.Finish(runs);
  } else {
    ChildOutput output;
    output.out = out;
    runs = RunChildren(ports, childPassOn, inherited, output);
  }

  int combined = runs.front().exitCode;
  for (const auto& r : runs)
    if (r.exitCode != combined) combined = kExitFailure;

  if (json) {
    // After each child's own "summary": the whole run's, with how each child ended, which
    // holds for a child that was killed before it could tell.
    nlohmann::json total = JsonObject("ports_summary", std::chrono::system_clock::now());
    total["exit_status"] = combined;
    total["word"] = OutcomeWord(combined, readInfoOnly);
    nlohmann::json each = nlohmann::json::array();
    for (const auto& r : runs) each.push_back({{"port", r.port}, {"exit_status", r.exitCode}, {"end", r.end}});
    total["ports"] = std::move(each);
    total["duration_s"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()) /
        1000.0;
    std::fprintf(out, "%s\n", JsonLine(total).c_str());
  } else {
    // Below the table, within the terminal's width as the table is: a long port name is cut,
    // how the run ended never. Into a pipe the lines are as they always were.
    const int width = drawing && drawing->ok() ? std::max(TerminalColumns(out) - 1, 1) : 0;
    std::fprintf(out, "Summary:\n");
    for (const auto& r : runs) {
      const std::string end = std::string(r.exitCode == 0 ? "updated" : "FAILED") + " (" + r.end + ")";
      // As "  %-24s %s" always printed it.
      std::string shown = "  " + r.port + std::string(r.port.size() < 24 ? 24 - r.port.size() : 0, ' ') + " " + end;
      if (width > 0 && DisplayWidth(shown) > width) {
        const int portRoom = std::max(width - 3 - DisplayWidth(end), 1);
        shown = CutToWidth("  " + PadToWidth(VisibleText(r.port), portRoom) + " " + end, width);
      }
      std::fprintf(out, "%s\n", shown.c_str());
    }
  }
  std::fflush(out);
  return combined;
}

}  // namespace vek::cli
