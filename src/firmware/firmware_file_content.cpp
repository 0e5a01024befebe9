#include "firmware/firmware_file_content.h"

#include <algorithm>

#include "firmware/firmware_file_buffer.h"
#include "firmware/firmware_text_reader.h"

namespace vek {
namespace {

// The line reader reports a file that goes on beyond kMaxFirmwareFileBytes when it takes a
// byte past the limit. The first byte past it may be the LF of a CR LF, which it takes along
// with the CR without that check, so the content keeps one byte more.
constexpr std::uintmax_t kMaxContentBytes = kMaxFirmwareFileBytes + 2;

}  // namespace

FirmwareFileContent ReadFirmwareFileContent(const std::string& fileName) {
  FirmwareFileContent content;
  content.FileName = fileName;
  try {
    FirmwareFileBuffer file(fileName);
    try {
      // sgetc fills the buffer and may fail; sgetn then takes only what is there, so that no
      // byte read before a failure is lost.
      while (content.Bytes.size() < kMaxContentBytes &&
             file.sgetc() != FirmwareFileBuffer::traits_type::eof()) {
        const auto ready = static_cast<std::uintmax_t>(file.in_avail());
        const auto take = static_cast<std::size_t>(std::min(ready, kMaxContentBytes - content.Bytes.size()));
        const std::size_t had = content.Bytes.size();
        content.Bytes.resize(had + take);
        file.sgetn(content.Bytes.data() + had, static_cast<std::streamsize>(take));
      }
    } catch (const FirmwareFileError&) {
      content.ReadFailed = true;
    }
  } catch (const FirmwareFileError& e) {
    content.OpenError = e;
  }
  return content;
}

}  // namespace vek
