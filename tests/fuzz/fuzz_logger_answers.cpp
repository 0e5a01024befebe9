// Whatever a logger (or a noisy line) answers, the update sequence must end in one of its
// documented errors, or in success, and never crash, read out of bounds or throw anything else.
// The input is a flag byte for the run options, then one chunk per read of the port: a length
// byte and that many answer bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "firmware/catalogue.h"
#include "link/evek.h"
#include "link/run_options.h"
#include "link/vek720_comm_thread.h"

namespace {

class FuzzPort final : public vek::SerialPort {
 public:
  FuzzPort(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ClearCommError() override { return true; }
  bool PurgeComm() override { return true; }
  bool WriteFile(const uint8_t*, uint32_t n, uint32_t& written) override {
    written = n;
    return true;
  }
  bool ReadFile(uint8_t* out, uint32_t n, uint32_t& got) override {
    got = 0;
    if (pos_ >= size_) return true;  // a silent logger
    std::size_t chunk = data_[pos_++];
    chunk = std::min(chunk, size_ - pos_);
    for (std::size_t i = 0; i < chunk; ++i)
      if (got < n) out[got++] = data_[pos_ + i];
    pos_ += chunk;
    return true;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class FuzzWorker final : public vek::TVEK720cCommThread {
 public:
  FuzzWorker(const uint8_t* data, std::size_t size) : TVEK720cCommThread(nullptr, 0, "fuzz") {
    FhPort = std::make_unique<FuzzPort>(data, size);
  }
  int Run() {
    try {
      Process();
      return 0;
    } catch (const vek::EVek& e) {
      return e.iException;
    }
  }

 protected:
  void Sleep(std::chrono::milliseconds) override {}
};

bool Documented(int code) {
  switch (code) {
    case 0: case vek::err::kNoAnswer: case vek::err::kNoUpdate: case vek::err::kLastLineWrong:
    case vek::err::kEchoMismatch: case vek::err::kWrongClassAfterRestart: case vek::err::kInvalidAnswer:
    case vek::err::kNoImage: case vek::err::kReadInfoOnly:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  vek::CheckClass = flags & 1;
  vek::CheckFirmware = flags & 2;
  vek::CheckPlatform = flags & 4;
  vek::ReadInfoOnly = flags & 8;
  vek::CancelRequested = false;
  vek::SelectedImage = -1;

  // Anything but EVek escaping Process is a fault: the fuzzer reports it as a crash.
  FuzzWorker worker(data + 1, size - 1);
  const int code = worker.Run();
  if (!Documented(code)) std::abort();
  const int32_t selected = vek::SelectedImage.load();
  if (selected != -1 && selected != 1) std::abort();
  if (code == 0 && selected != 1) std::abort();  // success without an image is a false accept
  return 0;
}
