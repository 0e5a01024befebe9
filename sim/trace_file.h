// The --trace file: one line per event, flushed at once so that a test can read it while
// the simulator runs and nothing is lost when it is killed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vek::sim {

class TraceFile {
 public:
  TraceFile() = default;  // writes nothing
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool open(const std::string& path);
  void write(std::string_view line);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace vek::sim
