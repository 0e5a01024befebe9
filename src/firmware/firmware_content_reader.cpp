#include "firmware/firmware_content_reader.h"

namespace vek {
namespace {

const FirmwareFileContent& Opened(const FirmwareFileContent& content) {
  if (content.OpenError) throw *content.OpenError;
  return content;
}

}  // namespace

FirmwareContentReader::Buffer::Buffer(const FirmwareFileContent& content) : content_(content) {
  // A get area is never written through: this buffer has no putback of other characters.
  char* bytes = const_cast<char*>(content_.Bytes.data());
  setg(bytes, bytes, bytes + content_.Bytes.size());
}

FirmwareContentReader::Buffer::int_type FirmwareContentReader::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The stream turns this into badbit, as it did the file's own read error.
  if (content_.ReadFailed) {
    throw FirmwareFileError(FirmwareFileErrorKind::InputOutput, content_.FileName + ": input/output error");
  }
  return traits_type::eof();
}

FirmwareContentReader::FirmwareContentReader(const FirmwareFileContent& content)
    : buffer_(Opened(content)), in_(&buffer_), reader_(in_, content.FileName) {}

}  // namespace vek
