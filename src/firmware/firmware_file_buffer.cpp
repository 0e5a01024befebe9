/*
 * Opens a firmware file only when its name stands for a regular file, and feeds the bytes to a
 * stream in chunks. The constructor looks at the type by name, then hands over to the platform's
 * OpenRegularFile, which checks the opened file and reports through the throwing helpers and
 * CheckSize here. After that, underflow refills the one buffer through ReadSome each time the
 * reader has used it up.
 */
#include "firmware/firmware_file_buffer.h"

#include <system_error>

#include "firmware/firmware_file_error.h"
#include "firmware/firmware_text_reader.h"

namespace vek {
namespace {

// Large enough that a whole image takes a few dozen reads.
constexpr std::size_t kReadChunk = 64 * 1024;

std::string Describe(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory: return "is a directory";
    case file_type::fifo: return "is a FIFO (named pipe), not a regular file";
    case file_type::character: return "is a character device, not a regular file";
    case file_type::block: return "is a block device, not a regular file";
    case file_type::socket: return "is a socket, not a regular file";
    default: return "is not a regular file";
  }
}

}  // namespace

FirmwareFileBuffer::FirmwareFileBuffer(const std::string& fileName) : fileName_(fileName), buffer_(kReadChunk) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(fileName, ec);
  // A name that cannot be looked at is left to the opening, which says why, or finds what it
  // is: Windows knows its device and pipe names ("NUL", "\\.\pipe\x") only there.
  if (!ec && !std::filesystem::is_regular_file(status)) ThrowNotRegular(fileName, status.type());
  // If this throws, the destructor never runs, so OpenRegularFile must itself close whatever it
  // opened.
  OpenRegularFile();
}

FirmwareFileBuffer::~FirmwareFileBuffer() { CloseFile(); }

FirmwareFileBuffer::int_type FirmwareFileBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = ReadSome(buffer_.data(), buffer_.size());
  // The get area stays used up here, so a later call reads again and picks up bytes appended to
  // the file since.
  if (got == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}

void FirmwareFileBuffer::ThrowCannotOpen(const std::string& fileName, const std::string& reason) {
  throw FirmwareFileError(FirmwareFileErrorKind::InputOutput,
                          fileName + ": cannot open for reading: " + reason);
}

void FirmwareFileBuffer::ThrowNotRegular(const std::string& fileName, std::filesystem::file_type type) {
  ThrowCannotOpen(fileName, Describe(type));
}

// The limit itself is still allowed: 4194304 bytes pass, 4194305 throw.
void FirmwareFileBuffer::CheckSize(const std::string& fileName, std::uintmax_t size) {
  if (size <= kMaxFirmwareFileBytes) return;
  throw FirmwareFileError(FirmwareFileErrorKind::InputOutput,
                          fileName + ": " + std::to_string(size) + " bytes, more than any firmware file holds (" +
                              std::to_string(kMaxFirmwareFileBytes) + " at most)");
}

}  // namespace vek
