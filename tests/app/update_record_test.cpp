// An update record entry from the notifications of a run to its line, and back from a record
// that holds more than entries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/sha256.h"
#include "app/update_record.h"
#include "app/update_record_reading.h"
#include "app/update_record_facts.h"
#include "firmware/catalogue.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"
#include "process/build_paths.h"

namespace vek {
namespace {

constexpr uint16_t kVek720 = 26133, kBl3 = 0xC802;

// The same codes describe both sides of the update, so the order of the pairs matters. A version
// goes with the class reported just before it: 0x0319 follows kVek720 and is expected as the
// firmware version, while 0x0300 follows kBl3 and is expected as the bootloader version. The
// kVek720 class near the end of the second attempt comes after the update has started, so it
// counts as the logger afterwards.
TEST(UpdateRecordFacts, TellTheLoggerBeforeAndAfterFromTheNotifications) {
  UpdateRecordFacts facts;
  facts.Begin("vek720-update", "1.0.0", "/dev/ttyUSB0");
  // A logger in its application, switched into its bootloader; one repeat after a lost
  // contact mid-way; the second attempt finds the bootloader at once.
  const std::vector<std::pair<int32_t, int32_t>> firstAttempt = {
      {note::kDeviceClass, kVek720}, {note::kDeviceVersion, 0x0319}, {note::kDeviceClass, kBl3},
      {note::kDeviceVersion, 0x0300}, {note::kPlatform, 15},          {note::kPrint, 19},
      {note::kInfo, 7},               {note::kUpdateClass, kVek720},  {note::kUpdateStart, 0},
      {note::kProgress, 40},          {note::kCommunicationRepeat, 0}};
  // This attempt never sees the application before the update starts, so the old firmware version
  // 0x0319 can only come from the first attempt. Its update class 0xFFFF is the "not known" value.
  const std::vector<std::pair<int32_t, int32_t>> secondAttempt = {
      {note::kDeviceClass, kBl3}, {note::kDeviceVersion, 0x0300}, {note::kPlatform, 15},
      {note::kPrint, 19},         {note::kUpdateClass, 0xFFFF},   {note::kUpdateStart, 0},
      {note::kProgress, 99},      {note::kDeviceClass, kVek720},  {note::kSuccess, 0}};
  // Begin ran once for the whole run, and each attempt only announces itself before its
  // notifications. What the first attempt learnt therefore has to last until Finish.
  for (const auto* attempt : {&firstAttempt, &secondAttempt}) {
    facts.AttemptStarted();
    for (const auto& [code, value] : *attempt) facts.Take(code, value);
  }
  facts.SetFinalMessage("Update VEK720 V3.26 succesfully completed.");
  // SelectedImage is a global shared with other tests in this program. Setting it to -1, no image
  // chosen, before Finish keeps the image check below independent of what ran earlier.
  SelectedImage = -1;
  const UpdateRecordEntry entry = facts.Finish(0, false, "");

  EXPECT_EQ(entry.before.deviceClass, kVek720);
  EXPECT_EQ(entry.before.firmwareVersion, 0x0319);
  EXPECT_EQ(entry.before.bootloaderClass, kBl3);
  EXPECT_EQ(entry.before.bootloaderVersion, 0x0300);
  EXPECT_EQ(entry.before.platform, 15);
  EXPECT_EQ(entry.before.print, 19);
  // "Not known" in the second attempt does not wipe what the first one learnt.
  EXPECT_EQ(entry.before.updateClass, kVek720);
  EXPECT_EQ(entry.after.deviceClass, kVek720);
  // No version notification follows the last class, so the field stays unset. Filling it from the
  // earlier 0x0319 would record the old firmware as the new one.
  EXPECT_FALSE(entry.after.firmwareVersion);
  EXPECT_EQ(entry.repeats, 1);
  EXPECT_EQ(entry.word, "updated");
  EXPECT_EQ(entry.message, "Update VEK720 V3.26 succesfully completed.");
  EXPECT_FALSE(entry.image);  // none chosen
  // These facts use the real clocks, and so short a run may start and end on the same reading, so
  // equal times must pass too.
  EXPECT_LE(entry.start, entry.end);
}

TEST(UpdateRecordFacts, NameTheOutcome) {
  // Status 0 appears twice because the status alone does not decide the word: with readInfoOnly
  // set nothing was updated, and the word says only that an image fits.
  const struct {
    int status;
    bool readInfoOnly;
    const char* word;
  } cases[] = {{0, false, "updated"},          {0, true, "image-fits"},       {10, false, "port-not-opened"},
               {20, false, "cancelled"},       {44, false, "echo-differed"},  {47, false, "no-image-fits"},
               {1, false, "failed"}};
  for (const auto& c : cases) {
    // Fresh facts for every case keep one outcome from leaking into the next. No attempt or
    // notification is given, so the word has to follow from the arguments of Finish alone.
    UpdateRecordFacts facts;
    facts.Begin("p", "v", "port");
    EXPECT_EQ(facts.Finish(c.status, c.readInfoOnly, "").word, c.word) << c.status;
  }
}

TEST(UpdateRecordFacts, AClockStepDuringTheRunChangesNeitherTheDurationNorTheEnd) {
  using namespace std::chrono;
  const system_clock::time_point start(milliseconds(1797492274123));  // 2026-12-17T07:24:34.123Z
  const struct {
    const char* step;
    system_clock::duration wallStep;
  } cases[] = {
      {"no step", {}},
      {"set back an hour (NTP at first boot of a machine whose clock ran ahead)", -hours(1)},
      {"set forward a day", hours(24)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    system_clock::time_point wall = start;
    // The starting value is arbitrary, since only the difference between two steady readings has a
    // meaning.
    steady_clock::time_point steady{seconds(1000)};
    // The lambdas capture by reference, so moving wall and steady further down is what the facts
    // see at their next reading. Both variables must outlive the facts.
    UpdateRecordFacts facts(RecordClocks{[&] { return wall; }, [&] { return steady; }});
    facts.Begin("vek720-update", "1.0.0", "/dev/ttyUSB0");
    // The wall clock moves by the step and by the time that really passed, the steady clock by the
    // latter alone. Set back an hour, the wall clock reads 3595.75 s before the start when the run
    // finishes.
    wall += c.wallStep + milliseconds(4250);
    steady += milliseconds(4250);
    const UpdateRecordEntry entry = facts.Finish(0, false, "");
    EXPECT_EQ(entry.start, start);
    // The end has to be the start plus the steady time elapsed, not a second wall reading:
    // 07:24:34.123 plus 4.250 s is 07:24:38.373 in all three cases.
    EXPECT_EQ(entry.end, start + milliseconds(4250));
    const nlohmann::json o = ParseRecord(RecordLine(entry) + "\n").objects.at(0).object;
    EXPECT_EQ(o["start"], "2026-12-17T07:24:34.123Z");
    EXPECT_EQ(o["end"], "2026-12-17T07:24:38.373Z");
    EXPECT_EQ(o["duration_s"], 4.25);
  }
}

// The image's records straight from its firmware file: the lines that begin with ':' but the
// end-of-file record, without their CR.
std::string RecordsOfTheImageFile() {
  // Binary mode delivers the bytes alike on every platform; a CR before the line end is then
  // removed by hand.
  std::ifstream file(vek::build_paths::kEmbeddedImageFile, std::ios::binary);
  std::string line, records;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Searching backwards from position 0 can match only there, so this asks whether the line
    // starts with ':'. Each kept record gets a single LF, which makes the digest independent of
    // the line ends in the file.
    if (line.rfind(':', 0) == 0 && line != ":00000001FF") records += line + "\n";
  }
  return records;
}

TEST(UpdateRecordFacts, NameTheChosenImageByTheDigestOfItsRecords) {
  const std::string records = RecordsOfTheImageFile();
  // A file that could not be opened gives an empty string here. This floor of 100,000 bytes stops
  // the test before it compares a digest of nothing or of a fragment.
  ASSERT_GT(records.size(), 1000u * 100);
  SelectedImage = kSourceEmbeddedImage;
  const std::optional<ImageFacts> image = ChosenImage("ignored for an embedded image");
  // Restored before the first assertion on the result, because a failing ASSERT leaves the test at
  // once and would hand the chosen image on to later tests.
  SelectedImage = -1;
  ASSERT_TRUE(image);
  EXPECT_EQ(image->name, "embedded");
  EXPECT_EQ(image->version, "3.26");
  EXPECT_EQ(image->sha256,
            DigestText(Sha256Of({reinterpret_cast<const uint8_t*>(records.data()), records.size()})));
}

TEST(UpdateRecord, ALineCarriesEveryFieldUnderItsName) {
  UpdateRecordEntry e;
  e.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797492274123));  // 2026-12-17T07:24:34.123Z
  e.end = e.start + std::chrono::milliseconds(33310);
  e.program = "vek720-update";
  e.version = "1.0.0";
  e.host = "bench-3";
  e.port = "/dev/ttyUSB0";
  e.adapter = AdapterIdentity{"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", "pci-0000:00:14.0-usb-0:2:1.0"};
  e.before.deviceClass = kVek720;
  e.before.firmwareVersion = 0x0319;
  e.after.deviceClass = kVek720;
  e.image = ImageFacts{"embedded", "3.26", std::string(64, 'a')};
  e.exitStatus = 10;
  e.word = "port-not-opened";
  e.message = "Serial port not ready";
  e.cause = "busy";
  e.hint = "minicom (pid 42) holds it";
  e.recordsSent = 1215;
  e.repeats = 2;

  const std::string line = RecordLine(e);
  // An entry must fit on one line, as the record is split at line ends. The newline is added by
  // whoever writes the line, here by the test.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const RecordContents contents = ParseRecord(line + "\n");
  ASSERT_EQ(contents.objects.size(), 1u);
  const nlohmann::json& o = contents.objects[0].object;
  EXPECT_EQ(o["format"], kRecordFormat);
  EXPECT_EQ(o["start"], "2026-12-17T07:24:34.123Z");
  EXPECT_EQ(o["end"], "2026-12-17T07:25:07.433Z");
  EXPECT_EQ(o["duration_s"], 33.31);
  EXPECT_EQ(o["host"], "bench-3");
  // Comparing the whole object also catches a key too many, which checks of single keys would
  // miss.
  EXPECT_EQ(o["adapter"], (nlohmann::json{{"vendor_id", "0403"},
                                          {"product_id", "6001"},
                                          {"serial_number", "FT1234AB"},
                                          {"manufacturer", "FTDI"},
                                          {"product", "FT232R USB UART"},
                                          {"physical_path", "pci-0000:00:14.0-usb-0:2:1.0"}}));
  // The version is one number with the major part in the high byte and the minor part in the low
  // one: 0x0319 is 3 and 0x19, which is 25, so "3.25". The facts left unset in e.before must not
  // appear as keys.
  EXPECT_EQ(o["logger_before"], (nlohmann::json{{"class", kVek720}, {"firmware_version", "3.25"}}));
  EXPECT_EQ(o["logger_after"], (nlohmann::json{{"class", kVek720}}));
  EXPECT_EQ(o["image"]["sha256"], std::string(64, 'a'));
  EXPECT_EQ(o["outcome"], (nlohmann::json{{"exit_status", 10},
                                          {"word", "port-not-opened"},
                                          {"message", "Serial port not ready"},
                                          {"cause", "busy"},
                                          {"hint", "minicom (pid 42) holds it"}}));
  EXPECT_EQ(o["records_sent"], 1215);
  EXPECT_EQ(o["repeats"], 2);

  // What is not known is left out rather than written empty.
  UpdateRecordEntry bare = e;
  bare.adapter = AdapterIdentity{};
  // With no fact known about the logger, the whole object is expected to be absent, not present
  // and empty.
  bare.before = bare.after = LoggerFacts{};
  bare.image.reset();
  bare.cause = bare.hint = "";
  const nlohmann::json b = nlohmann::json::parse(RecordLine(bare));
  for (const char* key : {"adapter", "logger_before", "logger_after", "image"}) EXPECT_FALSE(b.contains(key)) << key;
  EXPECT_FALSE(b["outcome"].contains("cause"));
}

TEST(UpdateRecord, TheStationsFieldsComeBackAsWritten) {
  const struct {
    const char* name;
    StationFields fields;
  } cases[] = {
      {"all four", {"location:pci-0000:00:14.0-usb-0:2.3:1.0-port0", "B3", 17, "2026-12-17T07:24:34Z-4121"}},
      {"the longest each may be", {std::string(kMaxSlotName, 's'), std::string(kMaxSlotLabel, 'l'), 2147483647,
                                   std::string(kMaxStationRunId, 'r')}},
      {"a slot alone", {"/dev/ttyUSB0", std::nullopt, std::nullopt, std::nullopt}},
      {"a unit alone", {std::nullopt, std::nullopt, 1, std::nullopt}},
      {"text of other languages", {"COM7", "Prüfplatz \u00e9", 3, "Linie-\u00d6st"}},
      {"none: a run outside a station", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRecordEntry e;
    e.port = "/dev/ttyUSB0";
    e.station = c.fields;
    const RecordContents contents = ParseRecord(RecordLine(e) + "\n");
    ASSERT_EQ(contents.objects.size(), 1u);
    const nlohmann::json& o = contents.objects[0].object;
    // One comparison covers both directions: a set field has to return unchanged, and an unset one
    // must not return as an empty string or zero.
    EXPECT_EQ(StationFieldsOf(o), c.fields);
    // Under their names, and only those that were set.
    const std::pair<const char*, bool> keys[] = {{"slot", c.fields.slot.has_value()},
                                                 {"slot_label", c.fields.slotLabel.has_value()},
                                                 {"unit", c.fields.unit.has_value()},
                                                 {"station_run", c.fields.stationRun.has_value()}};
    // The comparison above could not show a field written as null, since the reader leaves such a
    // value out. Looking at the keys themselves does.
    for (const auto& [key, set] : keys) EXPECT_EQ(o.contains(key), set) << key;
    if (c.fields.unit) {
      EXPECT_EQ(o["unit"], *c.fields.unit);
    }
    if (c.fields.slot) {
      EXPECT_EQ(o["slot"], *c.fields.slot);
    }
  }
}

// What anything else may have written under the station's names: a field the reader cannot
// take is left out, and the entry's other fields are still read.
TEST(UpdateRecord, AStationFieldOfTheWrongTypeOrSizeIsLeftOut) {
  const struct {
    const char* key;
    nlohmann::json value;
  } bad[] = {
      {"slot", 7},
      {"slot", nlohmann::json::array({"/dev/ttyUSB0"})},
      {"slot", ""},
      {"slot", std::string(kMaxSlotName + 1, 's')},
      {"slot_label", nlohmann::json::object()},
      {"slot_label", std::string(kMaxSlotLabel + 1, 'l')},
      {"slot_label", true},
      {"station_run", 4121},
      {"station_run", std::string(kMaxStationRunId + 1, 'r')},
      {"station_run", nullptr},
      {"unit", 0},
      {"unit", -1},
      {"unit", 1.5},
      {"unit", "3"},
      {"unit", 2147483648LL},                // one past an int
      {"unit", 4294967297LL},                // wraps to 1 as a 32-bit number
      {"unit", 18446744073709551615ULL},     // wraps to -1 as a signed one
      {"unit", -4294967295LL},               // wraps to 1 as well
  };
  // All four fields start out valid, so whichever one is spoilt, the other three can show that
  // they are still read.
  const StationFields good{"COM7", "A1", 5, "run-1"};
  for (const auto& b : bad) {
    // The value is cut to 40 characters because the overlong strings would otherwise flood the
    // message of a failing case.
    SCOPED_TRACE(std::string(b.key) + " = " + b.value.dump().substr(0, 40));
    UpdateRecordEntry e;
    e.station = good;
    // Starting from a line that RecordLine wrote and replacing a single key means that nothing but
    // the spoilt field can account for a difference.
    nlohmann::json o = nlohmann::json::parse(RecordLine(e));
    o[b.key] = b.value;
    const RecordContents contents = ParseRecord(o.dump() + "\n");
    ASSERT_EQ(contents.objects.size(), 1u) << "the entry itself still counts";
    const StationFields read = StationFieldsOf(contents.objects[0].object);
    StationFields expected = good;
    if (std::string(b.key) == "slot") expected.slot.reset();
    if (std::string(b.key) == "slot_label") expected.slotLabel.reset();
    if (std::string(b.key) == "unit") expected.unit.reset();
    if (std::string(b.key) == "station_run") expected.stationRun.reset();
    EXPECT_EQ(read, expected);
  }
  // A JSON value that is not an object has no keys, and nlohmann's operator[] throws when an array
  // is asked for one by name. The reader is expected to return no fields instead.
  EXPECT_TRUE(StationFieldsOf(nlohmann::json::array()).empty());
}

TEST(UpdateRecordFacts, CarryTheStationsFieldsIntoTheEntry) {
  UpdateRecordFacts facts;
  facts.Begin("vek720-update", "1.0.0", "/dev/ttyUSB0");
  const StationFields station{"/dev/ttyUSB0", "U0", 4, "r-9"};
  // Set after Begin, because Begin clears the station's fields, as the second run below shows.
  facts.SetStation(station);
  facts.AttemptStarted();
  facts.Take(note::kSuccess, 0);
  SelectedImage = -1;
  EXPECT_EQ(facts.Finish(0, false, "").station, station);
  // A new run is no longer the station's unit until it says so.
  facts.Begin("vek720-update", "1.0.0", "/dev/ttyUSB0");
  // The same object is used again without SetStation. Keeping the old fields would book this run
  // on unit 4.
  EXPECT_TRUE(facts.Finish(0, false, "").station.empty());
}

TEST(UpdateRecord, AReaderSkipsWhatIsNotAnEntryAndSaysWhere) {
  UpdateRecordEntry e;
  e.port = "p";
  const std::string entry = RecordLine(e);
  const std::string text = entry + "\n" +                          // 1
                           "{\"format\":1,\"start\":\"2026-12\n" +  // 2: torn by a crash mid-line
                           "hello from another program\n" +        // 3
                           "{\"format\":99,\"start\":\"x\"}\n" +   // 4: a newer format
                           "[1,2]\n" +                              // 5
                           std::string(kMaxRecordLine + 1, 'x') + "\n" +  // 6
                           entry + "\n" +                           // 7
                           entry.substr(0, 40);                     // 8: the last line, cut off
  const RecordContents contents = ParseRecord(text);
  ASSERT_EQ(contents.objects.size(), 2u);
  EXPECT_EQ(contents.objects[0].line, 1u);
  EXPECT_EQ(contents.objects[1].line, 7u);
  std::vector<size_t> skipped;
  for (const auto& s : contents.skipped) skipped.push_back(s.line);
  EXPECT_EQ(skipped, (std::vector<size_t>{2, 3, 4, 5, 6, 8}));
  // The last line has no newline, as when a write stopped part-way, and the reason given has to
  // say so.
  EXPECT_NE(contents.skipped.back().why.find("cut off"), std::string::npos);
}

}  // namespace
}  // namespace vek
