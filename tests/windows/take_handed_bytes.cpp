// A child as vek720-update's children are started: it takes the firmware bytes named by its
// argument ("HANDLE:SIZE", an inherited handle) and writes them unchanged to its standard
// output, for firmware_bytes_handoff_win32_test.cpp to compare with what it handed over.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "cli/firmware_bytes_handoff.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: take_handed_bytes HANDLE:SIZE\n");
    return 2;
  }
  const auto inherited = vek::cli::ParseInheritedBytes(argv[1]);
  std::string why = "not a handle and a size";
  const auto bytes = inherited ? vek::cli::TakeInheritedBytes(*inherited, why) : std::nullopt;
  if (!bytes) {
    std::fprintf(stderr, "take_handed_bytes: %s\n", why.c_str());
    return 1;
  }
  // Binary: a CR LF of the image must come out as it went in.
  _setmode(_fileno(stdout), _O_BINARY);
  return std::fwrite(bytes->data(), 1, bytes->size(), stdout) == bytes->size() && std::fflush(stdout) == 0 ? 0 : 1;
}
