// The update record as a production line meets it: every run on a port leaves one entry that
// --history gives back, whatever the run's end, and a record that cannot be written never
// changes an update's exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <nlohmann/json.hpp>

#include "app/sha256.h"
#include "app/update_record.h"
#include "app/update_record_file.h"
#include "cli/update_record_options.h"
#include "cli_fixture.h"
#include "process/build_paths.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The SHA-256 of the embedded image's records straight from its firmware file.
std::string DigestOfTheImageFileRecords() {
  // The digest is taken over the text of the record lines, not over the bytes they decode to, so
  // the line ends and the choice of lines below decide the result.
  std::ifstream file(vek::build_paths::kEmbeddedImageFile, std::ios::binary);
  std::string line, records;
  while (std::getline(file, line)) {
    // getline leaves the CR of a CRLF file on the line. It is dropped and one "\n" put back below,
    // so the digest is the same whichever line ends the file has.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines that do not start with a colon are left out, and so is the closing end-of-file record.
    // With one of them included, the digest would no longer match the sha256 the update writes
    // into its entry.
    if (line.rfind(':', 0) == 0 && line != ":00000001FF") records += line + "\n";
  }
  return DigestText(Sha256Of({reinterpret_cast<const uint8_t*>(records.data()), records.size()}));
}

// Tests read the record back through the program's own --history --json, so they check writing and
// reading together. The entries of one test add up in its record, which is why the expected counts
// grow from step to step.
class RecordCliTest : public CliTest {
 protected:
  // Runs --history --json with `extra` filters appended and gives one object per output line, in
  // the order printed. A failed exit status is reported without ending the test, while a line that
  // is not JSON makes parse throw, which fails the test at once.
  std::vector<nlohmann::json> History(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--history", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = Update(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> objects;
    for (const auto& line : SplitLines(r.out)) objects.push_back(nlohmann::json::parse(line));
    return objects;
  }
};

// The record is kept through the whole test: one entry after the single run, three after the run
// on two ports, four after the port that is missing. The table at the end then has five lines, its
// heading and those four.
TEST_F(RecordCliTest, EveryRunOnAPortLeavesOneEntry) {
  SimProcess sim;
  const auto one = Update({"--port", sim.port(), "--yes"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  auto entries = History();
  ASSERT_EQ(entries.size(), 1u);
  const nlohmann::json& e = entries[0];
  EXPECT_EQ(e["format"], kRecordFormat);
  EXPECT_EQ(e["program"], "vek720-update");
  EXPECT_EQ(e["port"], sim.port());
  EXPECT_EQ(e["image"]["sha256"], DigestOfTheImageFileRecords());
  EXPECT_EQ(e["image"]["version"], "3.26");
  EXPECT_EQ(e["outcome"]["exit_status"], 0);
  EXPECT_EQ(e["outcome"]["word"], "updated");
  EXPECT_THAT(e["outcome"]["message"].get<std::string>(), HasSubstr("succesfully completed"));
  EXPECT_EQ(e["records_sent"], 1215);
  EXPECT_EQ(e["repeats"], 0);
  EXPECT_EQ(e["logger_after"]["class"], 26133);
  EXPECT_EQ(e["logger_before"]["bootloader_class"], 0xC802);
  EXPECT_GT(e["duration_s"].get<double>(), 0.0);

  // Two ports side by side: one entry from each child.
  SimProcess a, b;
  const auto two = Update({"--port", a.port(), b.port(), "--yes"});
  ASSERT_EQ(two.exitCode, 0) << two.out << two.err;
  entries = History();
  ASSERT_EQ(entries.size(), 3u);
  // The two children run side by side and either may append first, so their ports are compared as
  // a set. Only the first entry has a fixed place.
  EXPECT_EQ((std::set<std::string>{entries[1]["port"], entries[2]["port"]}), (std::set<std::string>{a.port(), b.port()}));

  // A port that is not there: an entry with its status, cause and hint.
  const std::string missing = dir + "/no-such-port";
  const auto gone = Update({"--port", missing, "--yes"});
  ASSERT_EQ(gone.exitCode, 10) << gone.err;
  entries = History();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3]["port"], missing);
  EXPECT_EQ(entries[3]["outcome"]["exit_status"], 10);
  EXPECT_EQ(entries[3]["outcome"]["word"], "port-not-opened");
  // The cause is text that may depend on the system, so it is only checked to be there. The key
  // "image" must be absent altogether, not null or empty.
  EXPECT_FALSE(entries[3]["outcome"]["cause"].get<std::string>().empty());
  EXPECT_FALSE(entries[3].contains("image"));

  // The table: newest last, one row each.
  const auto table = Update({"--history"});
  EXPECT_EQ(table.exitCode, 0);
  const auto rows = SplitLines(table.out);
  // rows[0] is the heading, so rows[1] is the first run and rows[4] the missing port. The digest
  // is looked for by its first 12 digits, not in full.
  ASSERT_EQ(rows.size(), 5u) << table.out;
  EXPECT_THAT(rows[1], HasSubstr("updated"));
  EXPECT_THAT(rows[4], HasSubstr("port-not-opened"));
  EXPECT_THAT(rows[1], HasSubstr(DigestOfTheImageFileRecords().substr(0, 12)));
}

// A station runs one child per unit and tells it where the unit is; the child's entry says so.
TEST_F(RecordCliTest, AStationsChildPutsTheSlotAndUnitIntoItsEntry) {
  // Both runs use the same port, so what tells their entries apart is the --record options alone:
  // the first entry must have the four keys, the second none of them.
  SimProcess sim;
  const auto r = Update({"--port", sim.port(), "--yes", "--record-slot", sim.port(), "--record-slot-label", "S1",
                         "--record-unit", "12", "--record-station-run", "2026-12-17T07:24:34Z-77"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A run of its own, without them, next to it.
  ASSERT_EQ(Update({"--port", sim.port(), "--yes"}).exitCode, 0);
  const auto entries = History();
  ASSERT_EQ(entries.size(), 2u);
  // value() with a null default is used since the entries are const: operator[] on a const object
  // must not be given a key that is missing. A lost key so shows up as a failed comparison with
  // null.
  EXPECT_EQ(entries[0].value("slot", nlohmann::json()), sim.port());
  EXPECT_EQ(entries[0].value("slot_label", nlohmann::json()), "S1");
  EXPECT_EQ(entries[0].value("unit", nlohmann::json()), 12);
  EXPECT_EQ(entries[0].value("station_run", nlohmann::json()), "2026-12-17T07:24:34Z-77");
  EXPECT_EQ(entries[0]["outcome"]["word"], "updated");
  for (const char* key : {"slot", "slot_label", "unit", "station_run"}) EXPECT_FALSE(entries[1].contains(key)) << key;

  // A port that does not open is a unit too, and its entry is the station's as well.
  const std::string missing = dir + "/no-such-port";
  // Slot and unit are given here without a label. The entry must then leave slot_label out, not
  // carry it empty.
  EXPECT_EQ(Update({"--port", missing, "--yes", "--record-slot", missing, "--record-unit", "13"}).exitCode, 10);
  const auto after = History();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2].value("slot", nlohmann::json()), missing);
  EXPECT_EQ(after[2].value("unit", nlohmann::json()), 13);
  EXPECT_FALSE(after[2].contains("slot_label"));

  // They are the station's own: not offered in --help.
  const auto help = Update({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* hidden : {"--record-slot", "--record-unit", "--record-station-run", "--record-checked"})
    EXPECT_THAT(help.out, Not(HasSubstr(hidden)));
}

TEST_F(RecordCliTest, BadStationFieldsAreAUsageErrorBeforeTheLoggerHearsAnything) {
  // `other` is there for the last case alone, which adds a second --port to the one each case
  // starts with. Both simulators live through the whole loop, so a single check of their traces
  // after it covers every case.
  SimProcess sim, other;
  // The cases stand on both sides of each bound: 0 is below the lowest unit, and 2147483648 is one
  // more than a 32-bit int holds, while 2147483647 is taken further down. The names are one byte
  // over their limit, so 1025 for a slot whose limit is 1024.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } wrong[] = {
      {{"--record-unit", "0"}, "--record-unit: a whole number 1 or more, not \"0\""},
      {{"--record-unit", "-3"}, "--record-unit"},
      {{"--record-unit", "+3"}, "not \"+3\""},
      {{"--record-unit", "3x"}, "not \"3x\""},
      {{"--record-unit", "1.5"}, "not \"1.5\""},
      {{"--record-unit", ""}, "--record-unit"},
      {{"--record-unit", "2147483648"}, "not \"2147483648\""},
      {{"--record-unit", "1\x1b[2J"}, "not \"1\\x1b[2J\""},
      {{"--record-slot", ""}, "--record-slot: empty: name the slot"},
      {{"--record-slot", std::string(kMaxSlotName + 1, 's')}, "longer than any slot (1025 bytes, at most 1024)"},
      {{"--record-slot-label", ""}, "--record-slot-label: empty"},
      {{"--record-slot-label", std::string(kMaxSlotLabel + 1, 'l')}, "longer than any slot label"},
      {{"--record-station-run", ""}, "--record-station-run: empty"},
      {{"--record-station-run", std::string(kMaxStationRunId + 1, 'r')}, "longer than any station run id"},
      {{"--record-slot", "A1", "--port", other.port()}, "name one unit: give one --port"},
  };
  for (const auto& w : wrong) {
    std::vector<std::string> args = {"--yes", "--port", sim.port()};
    args.insert(args.end(), w.args.begin(), w.args.end());
    // Some arguments are over a thousand characters long, so the trace is cut to 80 to keep a
    // failure readable.
    SCOPED_TRACE(::testing::PrintToString(w.args).substr(0, 80));
    const auto r = Update(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(w.says));
    // One case has a raw escape byte in its argument. The message must quote it as the visible
    // text \x1b, so that no control sequence from an argument gets to the terminal.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  // front() on an empty trace would be undefined, but what is streamed after EXPECT_TRUE is
  // evaluated only if the check fails, and then the trace has at least one line.
  EXPECT_TRUE(sim.trace().empty()) << sim.trace().front();
  EXPECT_TRUE(other.trace().empty()) << other.trace().front();
  // The refused runs leave no record file either, so the history further down holds the one
  // accepted run and nothing else.
  EXPECT_FALSE(std::filesystem::exists(RecordPath()));

  // The bounds themselves are taken.
  const auto longest = Update({"--yes", "--port", sim.port(), "--read-info-only", "--record-slot",
                               std::string(kMaxSlotName, 's'), "--record-unit", "2147483647"},
                              true);
  EXPECT_EQ(longest.exitCode, 0) << longest.err;
  const auto entries = History();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].value("slot", nlohmann::json()), std::string(kMaxSlotName, 's'));
  EXPECT_EQ(entries[0].value("unit", nlohmann::json()), 2147483647);
}

// The update must end with 0 and say once that its record cannot be written. The same simulator
// then serves the runs with --record and --no-record, since a logger that has the image can be
// updated again.
TEST_F(RecordCliTest, ARecordThatCannotBeWrittenLeavesTheUpdateAlone) {
  SimProcess sim;
  // A file where the record's folder should be: no permission stops root, this does.
  std::filesystem::create_directories(dir + "/state");
  // The stream is a temporary and is closed at the end of this statement, so the file is complete
  // on disk before the update starts.
  std::ofstream(dir + "/state/vek720") << "in the way";
  const auto r = Update({"--port", sim.port(), "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Said once, at the start (the append at the end fails alike and says nothing more).
  EXPECT_EQ(Count(r.err, "cannot be written"), 1) << r.err;
  EXPECT_EQ(Count(r.err, "was not written"), 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr(RecordPath()));

  // --record elsewhere, and --no-record: no word about it.
  const std::string own = dir + "/line-3/updates.jsonl";
  // The folder line-3 is not made by the test: the run has to create it, and the history read from
  // there at the end shows that it did.
  EXPECT_EQ(Update({"--port", sim.port(), "--yes", "--record", own}).exitCode, 0);
  const auto none = Update({"--port", sim.port(), "--yes", "--no-record"});
  EXPECT_EQ(none.exitCode, 0);
  // The word "record" in any form is looked for, so with --no-record standard error must not
  // mention the subject at all.
  EXPECT_EQ(Count(none.err, "record"), 0) << none.err;
  EXPECT_EQ(History({"--record", own}).size(), 1u);
}

// Reads the file byte for byte, without any change of line ends. A file that cannot be opened
// gives an empty string, not an error, so a comparison with known text is needed to notice that it
// is gone.
std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RecordCliTest, AFileThatIsNotARecordOrALinkIsLeftAsItWas) {
  // A production line's own log, past the record's bound, that a trim would cut down.
  const std::string log = dir + "/line.log";
  std::string text;
  // Each line is a little over 60 bytes, so it takes about 80,000 of them to pass 5 MiB (5,242,880
  // bytes).
  for (int unit = 0; text.size() < 5 * 1024 * 1024; ++unit)
    text += "2026-12-17 08:00:00 unit " + std::to_string(unit) + " passed the final test on station 4\n";
  std::ofstream(log, std::ios::binary) << text;
  // Digests are compared instead of the texts, so that a mismatch prints two short strings and not
  // two copies of a file of 5 MiB.
  const std::string digest = DigestText(Sha256Of({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  const std::string link = dir + "/record-link";
  std::filesystem::create_symlink(log, link);

  SimProcess sim;
  const struct {
    std::string record;
    const char* says;
  } cases[] = {
      {log, "it is not an update record (its first line is not an entry)"},
      {link, "it is a symbolic link, which is not followed"},
  };
  // The link points at the same log, so both cases check that one file afterwards. In the second
  // the message must name the link as it was given, not the file behind it.
  for (const auto& c : cases) {
    const auto r = Update({"--port", sim.port(), "--yes", "--record", c.record});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_THAT(lines[0], HasSubstr(c.record + " cannot be written: " + c.says)) << r.err;
    const std::string after = BytesOf(log);
    EXPECT_EQ(DigestText(Sha256Of({reinterpret_cast<const uint8_t*>(after.data()), after.size()})), digest);
  }
  // The refusal also leaves nothing beside the log: a lock file next to somebody else's file would
  // be a trace of its own.
  EXPECT_FALSE(std::filesystem::exists(log + ".lock"));
}

TEST_F(RecordCliTest, RequireRecordStopsBeforeTheLoggerHearsAnything) {
  // Four places a record cannot go to: a file with other content, a link to that file, a path
  // whose folder is a regular file, and a FIFO. All are built from file types and not from
  // permissions, so the test works for root as well.
  std::filesystem::create_directories(dir + "/places");
  const std::string foreign = dir + "/places/foreign.log";
  std::ofstream(foreign) << "not a record\n";
  std::filesystem::create_symlink(foreign, dir + "/places/link.jsonl");
  std::ofstream(dir + "/places/a-file") << "in the way";
  ASSERT_EQ(::mkfifo((dir + "/places/fifo").c_str(), 0600), 0);
  const struct {
    std::string record;
    const char* says;
  } unwritable[] = {
      {foreign, "not an update record"},
      {dir + "/places/link.jsonl", "symbolic link"},
      {dir + "/places/a-file/updates.jsonl", "cannot make its folder"},
      {dir + "/places/fifo", "not a regular file"},
  };
  for (const auto& u : unwritable) {
    // New simulators for each place, so that the empty traces checked after the inner loop speak
    // for that place's two runs and the message can name it.
    SimProcess a, b;
    // The first element spells out its type because the list takes its element type from it; the
    // second is then built as the same kind of vector. The two rounds are one port alone and two
    // ports side by side.
    for (const std::vector<std::string>& ports : {std::vector<std::string>{a.port()}, {a.port(), b.port()}}) {
      std::vector<std::string> args = {"--yes", "--require-record", "--record", u.record, "--port"};
      args.insert(args.end(), ports.begin(), ports.end());
      const auto r = Update(args);
      EXPECT_EQ(r.exitCode, 2) << u.record << ": " << r.err;
      // Once with two ports too: the refusal is for the whole command and not repeated for each
      // port.
      EXPECT_EQ(Count(r.err, "cannot be written"), 1) << r.err;
      EXPECT_THAT(r.err, HasSubstr(u.says)) << r.err;
      EXPECT_THAT(r.err, HasSubstr("--require-record: the logger was not touched")) << r.err;
      EXPECT_EQ(r.out, "") << u.record;
    }
    EXPECT_TRUE(a.trace().empty()) << u.record << ": " << a.trace().front();
    EXPECT_TRUE(b.trace().empty()) << u.record << ": " << b.trace().front();
  }
  EXPECT_EQ(BytesOf(foreign), "not a record\n");

  // A record that can be written: the update runs, on one port and on two, each with its entry.
  SimProcess a, b;
  const std::string good = dir + "/places/updates.jsonl";
  EXPECT_EQ(Update({"--yes", "--require-record", "--record", good, "--port", a.port()}).exitCode, 0);
  const auto two = Update({"--yes", "--require-record", "--record", good, "--port", a.port(), b.port()});
  EXPECT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.err, "");
  EXPECT_FALSE(a.trace().empty());
  // One entry from the run on one port and two from the run on both.
  EXPECT_EQ(History({"--record", good}).size(), 3u);

  const auto both = Update({"--require-record", "--no-record", "--history"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_THAT(both.err, HasSubstr("excludes"));
}

TEST_F(RecordCliTest, ARunAfterATornLineIsInTheHistory) {
  SimProcess sim;
  ASSERT_EQ(Update({"--port", sim.port(), "--yes"}).exitCode, 0);
  // Taken from a real run, so the torn lines made from it start as true entries do. It ends with
  // that run's line end, which lets the 300 bytes added in the first case begin a line of their
  // own.
  const std::string whole = BytesOf(RecordPath());
  // A crash in the middle of a write: of the next run's line, or of the record's very first.
  const struct {
    const char* name;
    std::string record;
    std::size_t entries;
  } cases[] = {
      {"after an entry", whole + whole.substr(0, 300), 2},
      {"the only line", whole.substr(0, 300), 1},
  };
  // The torn text has no line end, so the next run has to start a new line before its entry;
  // joined to the torn one, its entry would be lost with it. The first case then shows the old
  // entry and the new one (2), the second the new one alone (1).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(RecordPath(), std::ios::binary | std::ios::trunc) << c.record;
    const auto r = Update({"--port", sim.port(), "--yes", "--read-info-only"}, true);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.err, Not(HasSubstr("record"))) << r.err;
    const auto entries = History();
    ASSERT_EQ(entries.size(), c.entries);
    // The entry that was just appended must be the last one, known by the outcome of a run that
    // reads the logger without updating it.
    EXPECT_EQ(entries.back()["outcome"]["word"], "image-fits");
  }
}

TEST_F(RecordCliTest, HistoryOfAFifoEndsAtOnce) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions options;
  // Opening a FIFO to read waits until somebody opens it to write, and nobody does here. The bound
  // ends such a run after 5 s, and the status 128 + 9 = 137 checked below tells that end from a
  // refusal by the program itself.
  options.bound = std::chrono::seconds(5);
  const auto r = Update({"--history", "--record", fifo}, false, options);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, 128 + SIGKILL) << "killed: it waited for a writer";
  EXPECT_THAT(r.err, HasSubstr(fifo + ": not a regular file")) << r.err;
}

TEST_F(RecordCliTest, HistoryFiltersByPortSerialNumberAndTime) {
  // Entries as other runs left them, with adapters the identity reader would name.
  const struct {
    const char* start;
    const char* port;
    const char* serial;
    const char* location;
  } written[] = {
      // A run given an adapter name that found no port: no adapter, only the name.
      {"2026-12-16T00:00:00.000Z", "serial:GONE42", "", ""},
      {"2026-12-16T23:59:59.000Z", "/dev/ttyUSB0", "FT1234AB", "pci-0000:00:14.0-usb-0:2:1.0-port0"},
      {"2026-12-17T08:00:00.000Z", "/dev/ttyUSB1", "FT9999ZZ", "pci-0000:00:14.0-usb-0:3:1.0-port0"},
      {"2026-12-17T09:30:00.000Z", "/dev/ttyUSB0", "FT9999ZZ", "pci-0000:00:14.0-usb-0:2:1.0-port0"},
      {"2026-12-17T10:00:00.000Z", "/dev/ttyACM0", "", ""},
  };
  // Each entry is made by the program's own RecordLine and then given its fixed start, so the
  // other fields have the real format. The end stays at the present time, which does no harm as
  // the filters tested here go by the start.
  for (const auto& w : written) {
    UpdateRecordEntry e;
    e.start = e.end = std::chrono::system_clock::now();
    e.port = w.port;
    if (*w.serial) e.adapter = AdapterIdentity{"0403", "6001", w.serial, "", "", w.location};
    nlohmann::json o = nlohmann::json::parse(RecordLine(e));
    o["start"] = w.start;
    // AppendRecordLine gives back something that counts as true on failure, hence ASSERT_FALSE for
    // success.
    ASSERT_FALSE(AppendRecordLine(RecordPath(), o.dump()));
  }
  // Gives the start of each entry found, cut to 16 characters, which is up to the minute:
  // 2026-12-16T23:59:59.000Z becomes 2026-12-16T23:59. The five entries differ in that part, so it
  // is enough to tell them apart.
  const auto starts = [&](std::vector<std::string> filter) {
    std::vector<std::string> got;
    for (const auto& o : History(filter)) got.push_back(o["start"].get<std::string>().substr(0, 16));
    return got;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(starts({"--port", "ttyUSB0"}), (V{"2026-12-16T23:59", "2026-12-17T09:30"}));
  EXPECT_EQ(starts({"--serial", "FT9999ZZ"}), (V{"2026-12-17T08:00", "2026-12-17T09:30"}));
  EXPECT_EQ(starts({"--since", "2026-12-17"}), (V{"2026-12-17T08:00", "2026-12-17T09:30", "2026-12-17T10:00"}));
  // --since includes the time it names, so the entry of exactly 09:30:00 is shown. Different
  // filters must hold together: the earlier run on the same port is left out by its time.
  EXPECT_EQ(starts({"--since", "2026-12-17T09:30:00Z", "--port", "/dev/ttyUSB0"}), (V{"2026-12-17T09:30"}));
  EXPECT_EQ(starts({"--serial", "FT1234AB", "--since", "2026-12-17 08:00"}), V{});
  // Serial numbers as serial: port names take them, whatever their letter case.
  EXPECT_EQ(starts({"--serial", "ft9999zz"}), (V{"2026-12-17T08:00", "2026-12-17T09:30"}));
  // An adapter name picks the runs of that adapter, whatever device name they were given.
  EXPECT_EQ(starts({"--port", "serial:ft1234ab"}), (V{"2026-12-16T23:59"}));
  EXPECT_EQ(starts({"--port", "location:pci-0000:00:14.0-usb-0:2:1.0-port0"}),
            (V{"2026-12-16T23:59", "2026-12-17T09:30"}));
  // Two --port options add up instead of narrowing each other: the first finds the two runs of
  // that adapter under two device names, the second the run on ttyACM0.
  EXPECT_EQ(starts({"--port", "serial:FT9999ZZ", "--port", "ttyACM0"}),
            (V{"2026-12-17T08:00", "2026-12-17T09:30", "2026-12-17T10:00"}));
  // This entry has no adapter, so the match is with the port name it was given, again in either
  // letter case.
  EXPECT_EQ(starts({"--port", "serial:gone42"}), (V{"2026-12-16T00:00"}));
  EXPECT_EQ(starts({"--port", "location:pci-0000:00:14.0-usb-0:9:1.0-port0"}), V{});

  const struct {
    std::vector<std::string> args;
    const char* says;
  } wrong[] = {
      {{"--history", "--since", "yesterday"}, "not a date and time"},
      {{"--history", "--since", "2026-13-01"}, "not a date and time"},
      {{"--since", "2026-12-17"}, "--history"},
      {{"--record", "x", "--no-record", "--history"}, "excludes"},
  };
  for (const auto& w : wrong) {
    const auto r = Update(w.args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(w.args);
    EXPECT_THAT(r.err, HasSubstr(w.says)) << ::testing::PrintToString(w.args);
  }
}

TEST_F(RecordCliTest, SinceTakesTheRecordsOwnTimesAndRefusesDatesThatDoNotExist) {
  // In rising order, so that a --since shows an unbroken tail of this array, which is what `from`
  // in the cases counts on.
  const char* written[] = {"2024-02-29T12:00:00.000Z", "2026-12-17T07:24:34.123Z", "2026-12-17T07:24:34.500Z",
                           "2026-12-17T07:24:35.000Z"};
  for (const char* start : written) {
    nlohmann::json o = nlohmann::json::parse(RecordLine(UpdateRecordEntry{}));
    o["start"] = start;
    ASSERT_FALSE(AppendRecordLine(RecordPath(), o.dump()));
  }
  const struct {
    const char* since;
    size_t from;  // the first entry shown; all from there on are
  } right[] = {
      {"2026-12-17T07:24:34.123Z", 1},  // an entry's own start, as --history --json shows it
      {"2026-12-17T07:24:34.124Z", 2},
      {"2026-12-17T07:24:34.5", 2},
      {"2026-12-17t07:24:34.50z", 2},
      {"2026-12-17 07:24:35", 3},
      {"2026-12-17T07:24", 1},
      {"2024-02-29", 0},
  };
  for (const auto& c : right) {
    SCOPED_TRACE(c.since);
    const auto shown = History({"--since", c.since});
    // For "2026-12-17T07:24:34.5" `from` is 2: .5 means 500 ms, so the entry at .123 is left out
    // and the one at .500 is in, which makes 4 - 2 = 2 entries. ASSERT is needed here, as front()
    // below must not meet an empty vector.
    ASSERT_EQ(shown.size(), std::size(written) - c.from);
    EXPECT_EQ(shown.front()["start"], written[c.from]);
  }

  // Dates are checked against the calendar: 2024 has a 29 February and is taken above, 2026 has
  // none, nor has 2100, which divides by 100 but not by 400. A fraction may have one to three
  // digits, so .1234 and a bare point are refused.
  const struct {
    const char* since;
    const char* says;
  } wrong[] = {
      {"2026-02-31", "\"2026-02-31\" is not a date and time: February 2026 has 28 days"},
      {"2026-02-29", "February 2026 has 28 days"},
      {"2100-02-29", "February 2100 has 28 days"},
      {"2026-04-31", "April 2026 has 30 days"},
      {"2026-12-00", "December 2026 has 31 days"},
      {"2026-00-10", "there is no month 00"},
      {"2026-12-17T24:00", "hours go from 00 to 23"},
      {"2026-12-17T07:60", "minutes and seconds from 00 to 59"},
      {"2026-12-17T07:24:34.1234Z", "\"2026-12-17T07:24:34.1234Z\" is not a date and time (UTC: "},
      {"2026-12-17T07:24:34.", "not a date and time (UTC: "},
      {"2026-12-17+01:00", "not a date and time (UTC: "},
      {"2026-12-17\x1b[2J", "\"2026-12-17\\x1b[2J\" is not a date and time"},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.since);
    const auto r = Update({"--history", "--since", c.since});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("vek720-update: --since: "));
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

// What anything may have written into the record reaches the terminal as visible escapes in
// the table, one row per entry, and as JSON's own escapes with --json.
TEST_F(RecordCliTest, HostileTextInTheRecordIsShownEscaped) {
  UpdateRecordEntry e;
  e.start = e.end = std::chrono::system_clock::now();
  // Printed raw, the line break would start what looks like a second entry in the table.
  e.port = "/dev/ttyUSB0\n2026-01-01T00:00:00.000Z  /dev/fake";
  // The serial number holds the sequence that clears a terminal's screen, the manufacturer the one
  // that sets its window title.
  e.adapter = AdapterIdentity{"0403", "6001", "EVIL\x1b[2J", "\x1b]0;owned\x07", "", ""};
  // The bytes c2 9b are U+009B in UTF-8, a one-character form of ESC [. The literal is split
  // because the digits 31 would otherwise be read as part of the hex escape.
  e.word = "updated\xc2\x9b" "31m";
  // The bytes e2 80 ae are U+202E, which makes the text after it run from right to left.
  e.host = "right\xe2\x80\xae" "tfel";
  ASSERT_FALSE(AppendRecordLine(RecordPath(), RecordLine(e)));
  UpdateRecordEntry later;
  later.start = later.end = e.start + std::chrono::seconds(1);
  ASSERT_FALSE(AppendRecordLine(RecordPath(), RecordLine(later)));

  const auto table = Update({"--history"});
  EXPECT_EQ(table.exitCode, 0) << table.err;
  const auto rows = SplitLines(table.out);
  // The heading and two entries. The line break in the port would make it four if it were printed
  // as it is.
  EXPECT_EQ(rows.size(), 3u) << table.out;
  EXPECT_THAT(table.out, HasSubstr("/dev/ttyUSB0\\n2026-01-01T00:00:00.000Z  /dev/fake"));
  EXPECT_THAT(table.out, HasSubstr("EVIL\\x1b[2J"));
  EXPECT_THAT(table.out, HasSubstr("updated\\u009b31m"));
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(table.out.find("\xc2\x9b"), std::string::npos);

  const auto json = Update({"--history", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const auto lines = SplitLines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  const nlohmann::json o = nlohmann::json::parse(lines[0]);
  // Escaping must lose nothing: once parsed, the fields are again the very strings that were
  // written.
  EXPECT_EQ(o["port"], e.port);
  EXPECT_EQ(o["adapter"]["serial_number"], "EVIL\x1b[2J");
  EXPECT_EQ(o["adapter"]["manufacturer"], "\x1b]0;owned\x07");
  EXPECT_EQ(o["outcome"]["word"], e.word);
  EXPECT_EQ(o["host"], e.host);
  // JSON itself demands escapes only for the characters below U+0020. U+009B and U+202E could
  // stand raw in valid JSON, so their absence here is the program's own rule.
  for (const char* raw : {"\x1b", "\x07", "\n2026", "\xc2\x9b", "\xe2\x80\xae"})
    EXPECT_EQ(lines[0].find(raw), std::string::npos) << lines[0];
  EXPECT_THAT(lines[0], HasSubstr("\\u009b"));
}

TEST_F(RecordCliTest, HistoryWithoutARecordSaysSo) {
  const std::string elsewhere = dir + "/line-3/updates.jsonl";
  const struct {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"--history"}, RecordPath()},
      {{"--history", "--json"}, RecordPath()},
      {{"--history", "--record", elsewhere, "--port", "ttyUSB0"}, elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = Update(c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so nothing else may be said. The exit status is 0:
    // having no record yet is not an error.
    EXPECT_EQ(r.err, "vek720-update: no update record at " + c.file + ": no run has written one there\n");
  }
  // An empty record is there: its table has no rows, and nothing is said.
  std::filesystem::create_directories(dir + "/line-3");
  // The braces matter: with round brackets this would declare a new variable named `elsewhere`
  // instead of creating the file.
  std::ofstream{elsewhere};
  const auto empty = Update({"--history", "--record", elsewhere});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(SplitLines(empty.out).size(), 1u) << empty.out;
  EXPECT_THAT(empty.out, HasSubstr("Start (UTC)"));
  EXPECT_EQ(empty.err, "");
}

TEST_F(RecordCliTest, HistorySkipsTornAndForeignLinesAndSaysWhere) {
  UpdateRecordEntry e;
  e.port = "/dev/ttyUSB0";
  // The test writes the record itself here, without the program that would make the folder, and an
  // ofstream makes none.
  std::filesystem::create_directories(dir + "/state/vek720");
  // Four lines: an entry, a foreign line, an entry, and the first 30 bytes of an entry without a
  // line end. Lines count from 1, so 2 and 4 are reported as skipped, and the two whole entries
  // are still shown with exit status 0.
  std::ofstream(RecordPath()) << RecordLine(e) << "\nnot ours\n" << RecordLine(e) << "\n" << RecordLine(e).substr(0, 30);
  const auto r = Update({"--history", "--json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(SplitLines(r.out).size(), 2u);
  EXPECT_THAT(r.err, HasSubstr(RecordPath() + ":2: skipped"));
  EXPECT_THAT(r.err, HasSubstr(RecordPath() + ":4: skipped: cut off"));
}

}  // namespace
}  // namespace vek::test
