#include "firmware/firmware_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/firmware_content_reader.h"

namespace vek {
namespace {

void ReadHeader(const FirmwareFileContent& content, TBl3FileHeader& header) {
  FirmwareContentReader reader(content);
  ReadBl3FileHeader(reader.Lines(), header);
}

std::vector<std::string> ReadAllLines(const FirmwareFileContent& content) {
  FirmwareContentReader reader(content);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Lines().ReadLine(line)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

void ReadFirmwareFileHeader(const std::string& fileName) {
  ReadHeader(ReadFirmwareFileContent(fileName), LoadedFileHeader);
}

bool LoadFirmwareFile(const std::string& fileName) { return LoadFirmwareFile(ReadFirmwareFileContent(fileName)); }

bool LoadFirmwareFile(const FirmwareFileContent& content) {
  LoadedFileLines.clear();
  try {
    ReadHeader(content, LoadedFileHeader);
  } catch (const std::exception&) {
    // The "File" button shows nothing for a file it cannot use; the update just does not
    // start. SelectedImage stays as the caller set it (-1), so nothing refers to the
    // partly written header.
    return false;
  }

  // Read into a local list so that a failure here leaves LoadedFileLines empty.
  std::vector<std::string> lines = ReadAllLines(content);
  // Every header line holds "=" and no record line does: this drops exactly the header
  // of a well-formed file, wherever a stray key=value line stands.
  std::erase_if(lines, [](const std::string& line) {
    return line.find('=') != std::string::npos;
  });
  LoadedFileLines = std::move(lines);
  SelectedImage = 0;
  return true;
}

std::optional<FirmwareFileError> FirmwareHeaderError(const FirmwareFileContent& content) {
  TBl3FileHeader header;
  try {
    ReadHeader(content, header);
  } catch (const FirmwareFileError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace vek
