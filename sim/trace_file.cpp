#include "trace_file.h"

namespace vek::sim {

TraceFile::~TraceFile() {
  if (file_) std::fclose(file_);
}

bool TraceFile::open(const std::string& path) {
  // "e": close-on-exec, so the file is not held open by anything the simulator starts.
  file_ = std::fopen(path.c_str(), "we");
  return file_ != nullptr;
}

void TraceFile::write(std::string_view line) {
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace vek::sim
