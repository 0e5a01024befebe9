// The files a started program leaves: a folder of its own to put them in, and their text read
// back whole. POSIX only.
#pragma once

#include <string>

namespace vek::process {

// A new folder under `base`, named `prefix` and six random characters, made by mkdtemp so that
// runs side by side never share one. Throws std::runtime_error when it cannot be made.
std::string MakeTempDir(const std::string& base, const std::string& prefix);

// The whole text of `path`; empty when it cannot be read (a program that has not written it yet).
std::string ReadFile(const std::string& path);

}  // namespace vek::process
