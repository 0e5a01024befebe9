// The worker: owns the serial port for its whole life on its own thread, wakes the logger,
// runs Process, closes the port, posts exactly one final notification and frees itself.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "firmware/hex_record.h"
#include "link/notification.h"
#include "link/serial_port.h"

namespace vek {

// Every exchange is tried this often before it counts as failed: a logger busy with a
// flash write, or a byte lost on the line, gets a few more chances.
inline constexpr int kExchangeAttempts = 5;
// Pause between two attempts, long enough for a confused logger to drop a half-read message.
inline constexpr std::chrono::milliseconds kRetryPause{100};
// Pause after each of the two wake frames, so that a sleeping logger is up before the first command.
inline constexpr std::chrono::milliseconds kWakePause{100};
// The buffers are as large as the original frame buffers; a record answer is at most 255 bytes.
inline constexpr size_t kBufferSize = 1001;

class TCommThread {
 public:
  // Sets the fields only; Resume starts the thread. The caller keeps the pointer only as a
  // marker that a worker runs: the object deletes itself when its body ends.
  TCommThread(NotificationTarget* hWindow, int32_t cmd, std::string sPort);
  virtual ~TCommThread();
  TCommThread(const TCommThread&) = delete;
  TCommThread& operator=(const TCommThread&) = delete;

  void Resume();

  // Workers whose thread has not yet finished freeing the object. Lets a test or a front end
  // that is about to unload wait until no worker is left.
  static int LiveCount();
  // Waits until LiveCount() is 0 or the time is up; true when none is left.
  static bool WaitUntilNoneLive(std::chrono::milliseconds limit);

 protected:
  // The work done while the port is open and the logger woken. The base has none to do.
  virtual void Process();
  // Test seam: how the port is opened. The real one opens the serial device and keeps why it
  // failed in FOpenFailure.
  virtual std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud);
  // Test seam: the pauses of the protocol.
  virtual void Sleep(std::chrono::milliseconds ms);

  void SetProgress(int32_t done, int32_t total);
  void ResetProgress();
  void Post(int32_t code, int32_t value) const;

  // Command frames.
  bool ExchangeFrame(bool ExpectAnswer);
  bool SendCommand(bool ExpectAnswer, uint8_t Cmd, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5,
                   uint8_t a6);
  // Record lines.
  bool ExchangeRecord(const std::string& Line, uint8_t AnswerBytes);
  bool SendRecord(const std::string& Line, uint8_t AnswerBytes, bool RaiseOnFailure);
  std::string GetRxText() const;

  int32_t FCmd;
  std::array<uint8_t, kBufferSize> FTxBuffer{};
  std::array<uint8_t, kBufferSize> FRxBuffer{};
  int32_t FRxCnt = 0;
  NotificationTarget* const FhWindow;
  const std::string FsPort;
  std::unique_ptr<SerialPort> FhPort;
  PortOpenFailure FOpenFailure;  // why OpenPort gave no port, for the front end
  int32_t FnProgres = 0;
  // The current hex record: the worker's own, so that two workers never share one.
  HexCodec FHex;

 private:
  void Execute();
  void ClearAndPurge();
  static void Run(void* worker);
};

// How the front ends create every worker: a factory standing in for a class reference, so
// tests can substitute a worker class. It starts the worker and returns the marker pointer.
using TCommThreadClass = TCommThread* (*)(NotificationTarget* hWindow, int32_t cmd, const std::string& sPort);

template <class Worker>
TCommThread* CreateCommThread(NotificationTarget* hWindow, int32_t cmd, const std::string& sPort) {
  auto* worker = new Worker(hWindow, cmd, sPort);
  worker->Resume();
  return worker;
}

// Set once at start-up, before any worker exists.
extern TCommThreadClass CommThreadClass;

}  // namespace vek
