// The update record: one JSON object per run on a port, one line each, appended to a file
// that both programs share (update_record_file.h). What a line holds is README's "Update
// record"; kRecordFormat changes whenever a field changes its meaning or goes. Reading it back
// is update_record_reading.h, apart because JSON's header is heavy and only readers need it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ports/adapter_identity.h"

namespace vek {

inline constexpr int kRecordFormat = 1;

// What the logger said of itself in the exchange; a field it did not say stays empty.
struct LoggerFacts {
  std::optional<uint16_t> deviceClass;        // the class its application reported
  std::optional<uint16_t> firmwareVersion;    // major << 8 | minor, of that application
  std::optional<uint16_t> bootloaderClass;    // the class its bootloader reported
  std::optional<uint16_t> bootloaderVersion;  // major << 8 | minor
  std::optional<uint16_t> platform;
  std::optional<uint16_t> print;
  std::optional<uint16_t> updateClass;  // the class kept in its flash

  bool empty() const {
    return !deviceClass && !firmwareVersion && !bootloaderClass && !bootloaderVersion && !platform && !print &&
           !updateClass;
  }
};

// The image the run chose.
struct ImageFacts {
  std::string name;     // the firmware file as named, or "embedded"
  std::string version;  // "3.26"
  std::string sha256;   // of the records the update sends (ImageRecordsDigest)
};

// Where a unit was in a production station: set by the station for the run it starts in a
// slot, empty for every other run. The bounds are the record's: a longer text is not a field
// of ours, and the station's child refuses it (--record-slot ...) before the logger is touched.
inline constexpr std::size_t kMaxSlotName = 1024;  // a device path, serial:..., location:...
inline constexpr std::size_t kMaxSlotLabel = 128;
inline constexpr std::size_t kMaxStationRunId = 128;
struct StationFields {
  std::optional<std::string> slot;       // the slot's name as the station was given it
  std::optional<std::string> slotLabel;  // its short name
  std::optional<int> unit;               // the unit's number in this station run, from 1
  std::optional<std::string> stationRun;  // the station run's id

  bool empty() const { return !slot && !slotLabel && !unit && !stationRun; }
  friend bool operator==(const StationFields&, const StationFields&) = default;
};

struct UpdateRecordEntry {
  std::chrono::system_clock::time_point start, end;
  std::string program, version, host, port;
  // Who the port's adapter is. Left empty where the system does not say; the front end that
  // knows the adapter sets it before the entry is written.
  std::optional<AdapterIdentity> adapter;
  LoggerFacts before, after;
  std::optional<ImageFacts> image;
  int exitStatus = 1;
  std::string word, message;
  std::string cause, hint;  // why the port could not be opened, and what to do
  int recordsSent = 0;
  int repeats = 0;
  StationFields station;
};

// The entry as one line of JSON, without the line end.
std::string RecordLine(const UpdateRecordEntry& entry);

// "2026-12-17T07:24:34.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point at);

}  // namespace vek
