// A mark, visible to other programs, that one of our programs runs: on Windows a named mutex
// that the installer and the uninstaller look for, so that they do not replace or remove
// files of a program that holds them open and leave half a folder behind. Held until the
// process ends; nothing to do on other systems, where a package manager may replace a
// running program's files.
#pragma once

namespace vek {

#ifdef _WIN32
void MarkRunning();
#else
inline void MarkRunning() {}
#endif

}  // namespace vek
