// The command-line half of the run options, the same on every system. IsInternal() reads the
// per-user setting where the system keeps it: internal_mode_win32.cpp (the registry) or
// internal_mode_file.cpp (the settings file).
#include "app/run_options_reader.h"

#include "link/run_options.h"

namespace vek {

namespace {
// Longest parameter value taken, as the original reader's fixed buffer allowed.
constexpr size_t kMaxParamValue = 1000;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string GetParamValue(const std::vector<std::string>& args, std::string_view key, std::string_view fallback) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& param = args[i];
    if (param.size() <= key.size()) continue;
    bool same = true;
    for (size_t k = 0; k < key.size() && same; ++k) same = LowerAscii(param[k]) == LowerAscii(key[k]);
    if (same) return param.substr(key.size(), kMaxParamValue);
  }
  return std::string(fallback);
}

void ApplyRunOptions(const std::vector<std::string>& args, bool internal) {
  if (internal) {
    if (GetParamValue(args, "cc:", "") == "-") CheckClass = false;
    if (GetParamValue(args, "cf:", "") == "-") CheckFirmware = false;
    if (GetParamValue(args, "cp:", "") == "-") CheckPlatform = false;
  }
  const std::string mf = GetParamValue(args, "mf:", "");
  if (mf == "+") FormatMemory = true;
  if (mf == "-") FormatMemory = false;
  if (internal) ExpertLevel = GetParamValue(args, "f:", "-") == "+" ? 2 : 1;
}

}  // namespace vek
