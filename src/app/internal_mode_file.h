// The internal-mode switch where Linux keeps the per-user setting: `intern` in the [General]
// section of Pelmarine/Vek.conf under the user's configuration folder, the file QSettings
// reads and writes for organisation "Pelmarine", application "Vek".
#pragma once

#include <filesystem>
#include <optional>

namespace vek {

// $XDG_CONFIG_HOME/Pelmarine/Vek.conf, or $HOME/.config/Pelmarine/Vek.conf when
// XDG_CONFIG_HOME is unset, empty or relative; nothing without either (arguments may be null).
std::optional<std::filesystem::path> InternalModeFilePath(const char* xdgConfigHome, const char* home);

// True when `file` is a regular file whose [General] value `intern` is the integer 9173.
bool InternalModeInFile(const std::filesystem::path& file);

}  // namespace vek
