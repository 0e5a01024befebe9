/*
 * Updates several loggers by running this program once per port and combining how the runs ended.
 * PassOnArguments rebuilds the user's options, RunOnSeveralPorts adds the handed-over file bytes,
 * and ChildArguments completes the list for each port. RelayLines keeps the children's output in
 * whole lines, and the summary is printed after RunChildren returns.
 */
#include "cli/several_ports.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/firmware_bytes_handoff.h"
#include "cli/several_ports_children.h"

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
                      const std::string* fileBytes, bool json, std::FILE* out) {
  std::vector<std::string> childPassOn = passOn;
  // Declared out here so that it lives until RunChildren has returned, since the children inherit
  // what it holds.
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
  const std::vector<PortRun> runs =
      RunChildren(ports, childPassOn, handedOver ? &handedOver->Inherited() : nullptr, out);

  // Needs at least one run. Statuses 3 and 3 give 3, while 0 and 3 give kExitFailure; once they
  // differ, no later status can turn the result back into success.
  int combined = runs.front().exitCode;
  for (const auto& r : runs)
    if (r.exitCode != combined) combined = kExitFailure;

  if (json) {
    nlohmann::json summary = nlohmann::json::array();
    for (const auto& r : runs) summary.push_back({{"port", r.port}, {"exit", r.exitCode}, {"end", r.end}});
    std::fprintf(out, "%s\n", nlohmann::json{{"summary", summary}}.dump().c_str());
  } else {
    std::fprintf(out, "Summary:\n");
    for (const auto& r : runs)
      std::fprintf(out, "  %-24s %s (%s)\n", r.port.c_str(), r.exitCode == 0 ? "updated" : "FAILED", r.end.c_str());
  }
  std::fflush(out);
  return combined;
}

}  // namespace vek::cli
