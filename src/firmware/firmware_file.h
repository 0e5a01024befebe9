#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "firmware/file_header.h"
#include "firmware/firmware_file_content.h"
#include "firmware/firmware_file_error.h"
#include "firmware/firmware_text_reader.h"

namespace vek {

// A firmware file: eight header lines key=value (bootloader, bootloader version, class,
// versionH, versionL, platform, print, date), then the image's record lines, the last one
// ":00000001FF". Writers use CR LF and no byte-order mark; the reader is more lenient.

// The text after the first "=" when the text before it is exactly key (case-sensitive, no
// trimming); empty when the line has no "=" or another key.
std::string GetKeyValue(std::string_view line, std::string_view key);

// Reads the eight header lines into header, writing each field as soon as its line is read,
// so a failure keeps the fields before it. Numbers are decimal with an optional sign, stored
// modulo 65536. Returns true; throws FirmwareFileError: Conversion for a numeric line with
// another key, an empty or non-integer value or one outside 64 bits, InputOutput for a read
// failure. "bootloader" other than exactly "2" or "3" gives 0xFFFF; a "date" line with
// another key gives an empty date.
bool ReadBl3FileHeader(FirmwareTextReader& file, TBl3FileHeader& header);

// Reads the header of the named file into LoadedFileHeader; LoadedFileLines keep their
// entries. Throws FirmwareFileError (InputOutput when the file cannot be opened, is no
// regular file or is larger than kMaxFirmwareFileBytes).
void ReadFirmwareFileHeader(const std::string& fileName);

// Makes the named file source 0 of the catalogue: clears LoadedFileLines, reads the header
// (any error there: false, nothing shown, SelectedImage untouched), loads every line of the
// file except those containing "=", sets SelectedImage to 0 and returns true. An error while
// loading the lines after a good header is thrown to the caller. Header and lines come from
// one read of the file.
bool LoadFirmwareFile(const std::string& fileName);

// The same for a file read before: header and lines come from the content, the file itself
// is not read again.
bool LoadFirmwareFile(const FirmwareFileContent& content);

// The error that reading the header of the content raises (opening the file included), or
// nothing when the header reads. Writes no global: it tells why LoadFirmwareFile refuses the
// content, or checks a file before a run starts.
std::optional<FirmwareFileError> FirmwareHeaderError(const FirmwareFileContent& content);

}  // namespace vek
