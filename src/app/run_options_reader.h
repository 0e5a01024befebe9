// Reading the run options: the internal-mode switch in the per-user settings and the
// key:value parameters of the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek {

// The value that turns the internal mode on, and where it is kept: organisation "Pelmarine",
// application "Vek", value "intern" (on Windows HKEY_CURRENT_USER\Software\Pelmarine\Vek,
// on Linux $XDG_CONFIG_HOME/Pelmarine/Vek.conf).
inline constexpr int kInternalModeCode = 9173;

// True when the value "intern" is the integer 9173. A missing value, or one that is not an
// integer, means normal mode.
bool IsInternal();

// The value of the first parameter (args[0], the program, is skipped) that is longer than
// `key` and starts with it, letters A-Z compared without case; at most 1000 characters of it.
// `fallback` when none matches.
std::string GetParamValue(const std::vector<std::string>& args, std::string_view key, std::string_view fallback);

// Sets CheckClass, CheckFirmware, CheckPlatform, FormatMemory and ExpertLevel from the
// parameters "cc:", "cf:", "cp:", "f:" (internal mode only) and "mf:" (always).
void ApplyRunOptions(const std::vector<std::string>& args, bool internal);

}  // namespace vek
