// The two exchanges with the logger: 8-byte command frames and hex record lines. Each is a
// single attempt plus a retry loop that tests CancelRequested before every attempt.
// Nothing here allocates: frames and answers live in the worker's fixed buffers.
#include "link/comm_thread.h"
#include "link/crc8.h"
#include "link/evek.h"
#include "link/protocol.h"
#include "link/run_options.h"

namespace vek {

void TCommThread::ClearAndPurge() {
  if (!FhPort->ClearCommError()) throw EVek(err::kPortIo, "ClearCommError");
  // Whatever the logger sent before (an answer to a wake frame, a late echo) goes here, so
  // that no exchange ever reads a leftover of an earlier one.
  if (!FhPort->PurgeComm()) throw EVek(err::kPortIo, "PurgeComm");
}

bool TCommThread::ExchangeFrame(bool ExpectAnswer) {
  ClearAndPurge();
  uint32_t written = 0;
  if (!FhPort->WriteFile(FTxBuffer.data(), protocol::kFrameSize, written)) throw EVek(err::kPortIo, "WriteFile");
  if (written < protocol::kFrameSize) return false;
  if (!ExpectAnswer) return true;

  uint32_t got = 0;
  if (!FhPort->ReadFile(FRxBuffer.data(), protocol::kFrameSize, got)) throw EVek(err::kPortIo, "ReadFile");
  if (got < protocol::kFrameSize) return false;
  return Crc8(FRxBuffer.data(), protocol::kFrameSize - 1) == FRxBuffer[protocol::kFrameSize - 1];
}

bool TCommThread::SendCommand(bool ExpectAnswer, uint8_t Cmd, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                              uint8_t a5, uint8_t a6) {
  if (Cmd == protocol::kCmdWake) {
    for (int i = 0; i < protocol::kFrameSize; ++i) FTxBuffer[static_cast<size_t>(i)] = 0;
  } else {
    FTxBuffer[0] = static_cast<uint8_t>(Cmd | protocol::kCommandFlag);
    FTxBuffer[1] = a1;
    FTxBuffer[2] = a2;
    FTxBuffer[3] = a3;
    FTxBuffer[4] = a4;
    FTxBuffer[5] = a5;
    FTxBuffer[6] = a6;
    FTxBuffer[7] = Crc8(FTxBuffer.data(), protocol::kFrameSize - 1);
  }
  for (int attempt = 1; attempt <= kExchangeAttempts; ++attempt) {
    if (CancelRequested.load()) throw EVek(err::kCancelled);
    if (ExchangeFrame(ExpectAnswer)) return true;
    if (attempt < kExchangeAttempts) Sleep(kRetryPause);
  }
  throw EVek(err::kNoAnswer);
}

bool TCommThread::ExchangeRecord(const std::string& Line, uint8_t AnswerBytes) {
  FRxCnt = 0;
  ClearAndPurge();
  // Record lines are at most 139 characters; the count travels in 8 bits as it always has.
  const uint8_t txCnt = static_cast<uint8_t>(Line.size());
  uint32_t written = 0;
  if (!FhPort->WriteFile(reinterpret_cast<const uint8_t*>(Line.data()), txCnt, written))
    throw EVek(err::kPortIo, "WriteFile");
  // A record cut short on the way out may already have reached the logger's flash in part:
  // that is no case for a quiet retry.
  if (written != txCnt) throw EVek(err::kPortIo, "WriteFile <> txCnt");
  if (AnswerBytes == 0) return true;

  const uint8_t awaited = static_cast<uint8_t>(2 * AnswerBytes + 11);
  uint32_t got = 0;
  if (!FhPort->ReadFile(FRxBuffer.data(), awaited, got)) throw EVek(err::kPortIo, "ReadFile");
  FRxCnt = awaited;
  if (got < awaited) return false;
  return HexTextChecksum(reinterpret_cast<const char*>(FRxBuffer.data()) + 1, AnswerBytes + 5) == 0;
}

bool TCommThread::SendRecord(const std::string& Line, uint8_t AnswerBytes, bool RaiseOnFailure) {
  for (int attempt = 1; attempt <= kExchangeAttempts; ++attempt) {
    if (CancelRequested.load()) throw EVek(err::kCancelled);
    if (ExchangeRecord(Line, AnswerBytes)) return true;
    if (attempt < kExchangeAttempts) Sleep(kRetryPause);
  }
  if (RaiseOnFailure) throw EVek(err::kNoAnswer);
  return false;
}

std::string TCommThread::GetRxText() const {
  const size_t count = static_cast<uint8_t>(FRxCnt);
  return std::string(reinterpret_cast<const char*>(FRxBuffer.data()), count);
}

}  // namespace vek
