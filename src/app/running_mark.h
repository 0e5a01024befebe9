// A mark, visible to other programs, that one of our programs runs: on Windows a named mutex
// that the installer and the uninstaller look for, so that they do not replace or remove
// files of a program that holds them open and leave half a folder behind. Held until the
// process ends; nothing to do on other systems, where a package manager may replace a
// running program's files.
#pragma once

#ifdef _WIN32
#include <array>
#endif

namespace vek {

#ifdef _WIN32
void MarkRunning();

// The names the mark is held under: the session's own (all that older installers look for)
// and Global\, which an installer started in another session (fast user switching, a
// terminal server) sees too. packaging/windows/running_check.nsh looks for the same two.
const std::array<const wchar_t*, 2>& RunningMarkNames();

// Whether some program holds the mark under `name`, as the installers judge it.
bool MarkHeld(const wchar_t* name);

// What a look for the mark means: `opened`, OpenMutexW returned a handle; `lastError`,
// GetLastError() right after it when it returned none. Only a mark that is not there at all
// means "not running": one we may not open (access denied: another user's program, or ours
// run by another user than the installer) or cannot tell about stands for a program that may
// hold its files open. packaging/windows/running_check.nsh decides the same in NSIS.
bool MarkLookupSaysRunning(bool opened, unsigned long lastError);
#else
inline void MarkRunning() {}
#endif

}  // namespace vek
