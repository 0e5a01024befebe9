/*
 * Turns a run's last error code into an exit status, and that status into a word. Codes folded
 * into 1 can no longer be told apart by the word.
 */
#include "app/update_outcome.h"

#include "link/evek.h"

namespace vek {

int ExitStatusForError(int32_t error, bool readInfoOnly) {
  // Without readInfoOnly the same code goes on to the tests below.
  if (error == err::kReadInfoOnly && readInfoOnly) return 0;
  if (error == err::kPortNotReady || error == err::kPortIo || error == err::kCancelled) return error;
  // A range test that leans on the numeric order of the codes: one added between kNoUpdate and
  // kNoImage passes through too.
  if (error >= err::kNoUpdate && error <= err::kNoImage) return error;
  return 1;
}

const char* OutcomeWord(int status, bool readInfoOnly) {
  switch (status) {
    case 0: return readInfoOnly ? "image-fits" : "updated";
    case 2: return "usage";
    case err::kPortNotReady: return "port-not-opened";
    case err::kPortIo: return "port-failed";
    case err::kCancelled: return "cancelled";
    case err::kNoAnswer: return "no-answer";
    case err::kNoUpdate: return "no-update";
    case err::kNotReady: return "not-ready";
    case err::kLastLineWrong: return "no-end-record";
    case err::kConversion: return "bad-record";
    case err::kEchoMismatch: return "echo-differed";
    case err::kWrongClassAfterRestart: return "wrong-class-after-restart";
    case err::kInvalidAnswer: return "invalid-answer";
    case err::kNoImage: return "no-image-fits";
    default: return "failed";
  }
}

}  // namespace vek
