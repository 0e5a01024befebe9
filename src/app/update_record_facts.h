// What a front end gathers during a run for its update record: the logger's facts from the
// worker's notifications, the repeats, the image chosen. Both front ends feed it the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/update_record.h"

namespace vek {

// Where a run's times come from. The wall clock gives only the start; the end is the start
// plus the time the steady clock saw pass, so that a clock step during a run (NTP setting the
// time at first boot) gives no negative or wrong duration.
struct RecordClocks {
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
  std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
};

class UpdateRecordFacts {
 public:
  explicit UpdateRecordFacts(RecordClocks clocks = {}) : clocks_(std::move(clocks)) {}

  // A new run on `port` by `program`: everything gathered so far is dropped.
  void Begin(const std::string& program, const std::string& version, const std::string& port);
  // One attempt starts; every one after the first is a repeat.
  void AttemptStarted();
  // Every notification of the run, in the order posted.
  void Take(int32_t code, int32_t value);
  // The station's fields of a run it started in one of its slots (after Begin, which drops them).
  void SetStation(const StationFields& station) { entry_.station = station; }
  // The text of the run's final notification.
  void SetFinalMessage(const std::string& message) { entry_.message = message; }
  // Why the port could not be opened (one word) and what to do about it.
  void SetPortHint(const std::string& cause, const std::string& hint) {
    entry_.cause = cause;
    entry_.hint = hint;
  }
  // The run ended, now: the image chosen (catalogue's SelectedImage, `fileName` for a loaded
  // file), how it ended and when. Returns the entry to write; its adapter is left empty.
  UpdateRecordEntry Finish(int exitStatus, bool readInfoOnly, const std::string& fileName);

  const std::string& port() const { return entry_.port; }

 private:
  RecordClocks clocks_;
  std::chrono::steady_clock::time_point steadyStart_;
  UpdateRecordEntry entry_;
  int attempts_ = 0;
  bool programming_ = false;   // past kUpdateStart in this attempt: a class now is the restarted logger's
  bool lastWasBootloader_ = false;  // which class the next kDeviceVersion belongs to
};

// The image the catalogue has chosen (SelectedImage), or none when it chose none.
std::optional<ImageFacts> ChosenImage(const std::string& fileName);

// SHA-256 of the records an update of the selected image sends: every line before its
// end-of-file record, in the image's order, each ended by "\n". The same as
// `grep '^:' FILE | grep -v '^:00000001FF' | tr -d '\r' | sha256sum` of its firmware file.
std::string ImageRecordsDigest();
// The same of the image of `source` (firmware/catalogue.h), chosen or not.
std::string ImageRecordsDigest(int32_t source);

}  // namespace vek
