/*
 * Gathers the facts of one run into an entry for the update record. Begin starts the entry, Take
 * files notifications under the logger before or after the update, and Finish completes a copy
 * with the end, the image and the outcome. Two flags kept between calls decide where Take puts a
 * class or version. The image and the count of records sent come from SelectedImage and
 * ImageRecordsSent, which live outside the object.
 */
#include "app/update_record_facts.h"

#include <cstdio>

#include "app/sha256.h"
#include "app/update_outcome.h"
#include "firmware/catalogue.h"
#include "link/notification.h"
#include "link/protocol.h"
#include "link/run_options.h"

namespace vek {

// programming_ is not cleared here but in AttemptStarted, which therefore has to come before the
// first Take of a run.
void UpdateRecordFacts::Begin(const std::string& program, const std::string& version, const std::string& port) {
  entry_ = UpdateRecordEntry{};
  entry_.start = clocks_.wall();
  steadyStart_ = clocks_.steady();
  entry_.program = program;
  entry_.version = version;
  entry_.port = port;
  attempts_ = 0;
  ImageRecordsSent = 0;
}

void UpdateRecordFacts::AttemptStarted() {
  ++attempts_;
  programming_ = false;
}

// Only the low 16 bits count, so a value of -1 arrives as 0xFFFF.
void UpdateRecordFacts::Take(int32_t code, int32_t value) {
  const auto word = static_cast<uint16_t>(value);
  switch (code) {
    case note::kDeviceClass:
      // After programming the only class asked for is the restarted logger's.
      if (programming_) {
        entry_.after.deviceClass = word;
        lastWasBootloader_ = false;
      } else if (protocol::IsBootloaderClass(word)) {
        entry_.before.bootloaderClass = word;
        lastWasBootloader_ = true;
      } else {
        entry_.before.deviceClass = word;
        lastWasBootloader_ = false;
      }
      break;
    case note::kDeviceVersion:
      // A version does not say whose it is, so it goes with the class last seen. Once programming
      // has begun it is dropped and cannot overwrite what was said before the update.
      if (programming_) break;
      (lastWasBootloader_ ? entry_.before.bootloaderVersion : entry_.before.firmwareVersion) = word;
      break;
    // 0xFFFF is the worker's "not known" for all three.
    case note::kPlatform:
      if (word != 0xFFFF) entry_.before.platform = word;
      break;
    case note::kPrint:
      if (word != 0xFFFF) entry_.before.print = word;
      break;
    case note::kUpdateClass:
      if (word != 0xFFFF) entry_.before.updateClass = word;
      break;
    case note::kUpdateStart: programming_ = true; break;
    default: break;
  }
}

UpdateRecordEntry UpdateRecordFacts::Finish(int exitStatus, bool readInfoOnly, const std::string& fileName) {
  UpdateRecordEntry entry = entry_;
  // A run begun at 12:00:00 that took 90 steady seconds ends at 12:01:30, whatever the wall clock
  // shows by then.
  entry.end = entry.start + std::chrono::duration_cast<std::chrono::system_clock::duration>(clocks_.steady() - steadyStart_);
  entry.image = ChosenImage(fileName);
  entry.exitStatus = exitStatus;
  entry.word = OutcomeWord(exitStatus, readInfoOnly);
  entry.recordsSent = ImageRecordsSent.load();
  entry.repeats = attempts_ > 1 ? attempts_ - 1 : 0;
  return entry;
}

std::optional<ImageFacts> ChosenImage(const std::string& fileName) {
  const int32_t source = SelectedImage.load();
  if (source < 0) return std::nullopt;
  const TBl3FileHeader header = FWGetHeader(source);
  char version[16];
  // The minor number is padded to two digits here: 3 and 5 give "3.05", where VersionText writes
  // "3.5".
  std::snprintf(version, sizeof version, "%u.%02u", static_cast<unsigned>(header.vek_verH),
                static_cast<unsigned>(header.vek_verL));
  return ImageFacts{source == kSourceLoadedFile ? fileName : std::string("embedded"), version,
                    ImageRecordsDigest()};
}

std::string ImageRecordsDigest() { return ImageRecordsDigest(SelectedImage.load()); }

std::string ImageRecordsDigest(int32_t source) {
  Sha256 hash;
  const int32_t last = FWGetLastLineIndex(source);
  TBl3FileHeader header;
  std::string line;
  int32_t lastLineIndex = 0;
  for (int32_t i = 0; i < last; ++i) {
    FWAccess(source, kSelectLine, i, line, lastLineIndex, header);
    hash.update(line);
    hash.update(std::string("\n"));
  }
  return DigestText(hash.finish());
}

}  // namespace vek
