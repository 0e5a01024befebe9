#pragma once

#include <cstdint>
#include <filesystem>
#include <streambuf>
#include <string>
#include <vector>

namespace vek {

// A firmware file opened for reading, as a stream buffer for a std::istream. Only a regular
// file no larger than kMaxFirmwareFileBytes is opened. The type is looked at before opening,
// since opening a FIFO waits for a writer and opening a device can act on it (a serial
// port's modem lines); the opened file is looked at again without waiting for anything, so
// that a FIFO put in its place meanwhile cannot block either. Nothing here waits for
// anything but the disk.
class FirmwareFileBuffer : public std::streambuf {
 public:
  // Throws FirmwareFileError (InputOutput) naming the file and what is wrong with it.
  explicit FirmwareFileBuffer(const std::string& fileName);
  ~FirmwareFileBuffer() override;
  FirmwareFileBuffer(const FirmwareFileBuffer&) = delete;
  FirmwareFileBuffer& operator=(const FirmwareFileBuffer&) = delete;

 protected:
  // A failed read throws FirmwareFileError, which the stream turns into badbit.
  int_type underflow() override;

 private:
  // One implementation per platform: firmware_file_buffer_posix.cpp, _win32.cpp.
  // Opens the file and checks what it is and its size; on failure nothing stays open.
  void OpenRegularFile();
  // Up to n bytes into to; 0 at the end of the file.
  std::size_t ReadSome(char* to, std::size_t n);
  void CloseFile() noexcept;

  [[noreturn]] static void ThrowCannotOpen(const std::string& fileName, const std::string& reason);
  [[noreturn]] static void ThrowNotRegular(const std::string& fileName, std::filesystem::file_type type);
  static void CheckSize(const std::string& fileName, std::uintmax_t size);

  std::string fileName_;
  std::intptr_t handle_ = -1;  // a file descriptor or a HANDLE; -1 when none is open
  std::vector<char> buffer_;
};

}  // namespace vek
