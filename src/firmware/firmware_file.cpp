#include "firmware/firmware_file.h"

#include <algorithm>
#include <istream>
#include <utility>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/firmware_file_buffer.h"

namespace vek {
namespace {

std::vector<std::string> ReadAllLines(const std::string& fileName) {
  FirmwareFileBuffer file(fileName);
  std::istream in(&file);
  FirmwareTextReader reader(in, fileName);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

void ReadFirmwareFileHeader(const std::string& fileName) {
  FirmwareFileBuffer file(fileName);
  std::istream in(&file);
  FirmwareTextReader reader(in, fileName);
  ReadBl3FileHeader(reader, LoadedFileHeader);
}

bool LoadFirmwareFile(const std::string& fileName) {
  LoadedFileLines.clear();
  try {
    ReadFirmwareFileHeader(fileName);
  } catch (const std::exception&) {
    // The "File" button shows nothing for a file it cannot use; the update just does not
    // start. SelectedImage stays as the caller set it (-1), so nothing refers to the
    // partly written header.
    return false;
  }

  // Read into a local list so that a failure here leaves LoadedFileLines empty.
  std::vector<std::string> lines = ReadAllLines(fileName);
  // Every header line holds "=" and no record line does: this drops exactly the header
  // of a well-formed file, wherever a stray key=value line stands.
  std::erase_if(lines, [](const std::string& line) {
    return line.find('=') != std::string::npos;
  });
  LoadedFileLines = std::move(lines);
  SelectedImage = 0;
  return true;
}

}  // namespace vek
