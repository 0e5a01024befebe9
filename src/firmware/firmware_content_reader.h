#pragma once

#include <istream>
#include <streambuf>

#include "firmware/firmware_file_content.h"
#include "firmware/firmware_text_reader.h"

namespace vek {

// Reads a firmware file's content line by line as FirmwareTextReader reads the file itself:
// the same lines, limits and errors, at the same line numbers. The content must outlive the
// reader.
class FirmwareContentReader {
 public:
  // Throws the content's OpenError, if any: reading a file starts with opening it.
  explicit FirmwareContentReader(const FirmwareFileContent& content);
  FirmwareContentReader(const FirmwareContentReader&) = delete;
  FirmwareContentReader& operator=(const FirmwareContentReader&) = delete;

  FirmwareTextReader& Lines() { return reader_; }

 private:
  // The bytes as a stream; at their end a failed read fails again, so that the stream goes
  // bad at the same place as the file did.
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(const FirmwareFileContent& content);

   protected:
    int_type underflow() override;

   private:
    const FirmwareFileContent& content_;
  };

  Buffer buffer_;
  std::istream in_;
  FirmwareTextReader reader_;
};

}  // namespace vek
