// Any bytes as a firmware file, read two ways: from memory through the line reader and the
// header reader, and from disk through LoadFirmwareFile. Neither may crash or read out of
// bounds, a header may only fail as a conversion error, and both ways must agree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/firmware_file.h"

namespace {

// One scratch file per fuzzing process, removed when the process ends normally.
class TempFile {
 public:
  TempFile()
      : path_((std::filesystem::temp_directory_path() /
               ("vek_fuzz_firmware_file_" + std::to_string(::getpid()) + ".fw"))
                  .string()) {}
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& TempFilePath() {
  static const TempFile file;
  return file.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> lines;
  bool linesRead = true;  // false when a line is longer than any line of a firmware file
  {
    std::istringstream in(text);
    vek::FirmwareTextReader reader(in, "fuzz.fw");
    std::string line;
    try {
      while (reader.ReadLine(line)) {
        if (line.find_first_of("\r\n") != std::string::npos) std::abort();
        lines.push_back(line);
      }
    } catch (const vek::FirmwareFileError& e) {
      if (e.Kind() != vek::FirmwareFileErrorKind::Conversion) std::abort();
      linesRead = false;
    }
  }

  vek::TBl3FileHeader header;
  bool headerReads = true;
  {
    std::istringstream in(text);
    vek::FirmwareTextReader reader(in, "fuzz.fw");
    try {
      vek::ReadBl3FileHeader(reader, header);
    } catch (const vek::FirmwareFileError& e) {
      if (e.Kind() != vek::FirmwareFileErrorKind::Conversion) std::abort();
      headerReads = false;
    }
  }

  {
    std::ofstream out(TempFilePath(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  vek::SelectedImage = -1;
  bool loaded = false;
  bool loadRaised = false;
  try {
    loaded = vek::LoadFirmwareFile(TempFilePath());
  } catch (const vek::FirmwareFileError& e) {
    if (e.Kind() != vek::FirmwareFileErrorKind::Conversion) std::abort();
    loadRaised = true;
  }
  // A line too long after a good header is raised to the caller; one within it fails the header.
  if (loadRaised != (headerReads && !linesRead)) std::abort();
  if (!loadRaised && loaded != headerReads) std::abort();
  if (loaded) {
    std::erase_if(lines, [](const std::string& l) { return l.find('=') != std::string::npos; });
    if (vek::SelectedImage != 0 || vek::LoadedFileLines != lines) std::abort();
    if (!(vek::LoadedFileHeader == header)) std::abort();
    if (vek::FWGetLastLineIndex(0) != static_cast<int32_t>(lines.size()) - 1) std::abort();
  } else if (vek::SelectedImage != -1 || !vek::LoadedFileLines.empty()) {
    std::abort();
  }
  return 0;
}
