/*
 * Stateless helpers: one creates a folder on disk, the other only reads.
 */
#include "process/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vek::process {

std::string MakeTempDir(const std::string& base, const std::string& prefix) {
  std::string pattern = (std::filesystem::path(base) / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp in " + base + ": " + std::strerror(errno));
  return pattern;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // An unopened or empty file inserts nothing and sets failbit on text; str() still works.
  text << in.rdbuf();
  return text.str();
}

}  // namespace vek::process
