// The update record as a production line meets it: every run on a port leaves one entry that
// --history gives back, whatever the run's end, and a record that cannot be written never
// changes an update's exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

// The SHA-256 of the embedded image's records straight from its firmware file.
std::string DigestOfTheImageFileRecords() {
  // Binary mode leaves line endings as they are in the file; the '\r' is then dropped by hand, so
  // CRLF and LF files give the same digest.
  std::ifstream file(vek::build_paths::kEmbeddedImageFile, std::ios::binary);
  std::string line, records;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps lines that start with ':' and leaves out the header lines and the end-of-file record.
    // The digest is thus taken over the records' hex text, each closed by a single '\n', not over
    // the bytes they decode to.
    if (line.rfind(':', 0) == 0 && line != ":00000001FF") records += line + "\n";
  }
  return DigestText(Sha256Of({reinterpret_cast<const uint8_t*>(records.data()), records.size()}));
}

// Reads the record back through the program's own --history --json rather than from the file, so a
// test that uses History covers writing and reading together.
class RecordCliTest : public CliTest {
 protected:
  std::vector<nlohmann::json> History(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--history", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = Update(args);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> objects;
    // Each output line must be a JSON object of its own; anything else makes parse throw, which
    // fails the test.
    for (const auto& line : SplitLines(r.out)) objects.push_back(nlohmann::json::parse(line));
    return objects;
  }
};

// The steps share one record and build on each other: one entry after the first run, three after
// the run on two ports, four after the missing port. A run added in between shifts the later
// counts and indexes.
TEST_F(RecordCliTest, EveryRunOnAPortLeavesOneEntry) {
  SimProcess sim;
  const auto one = Update({"--port", sim.port(), "--yes"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  auto entries = History();
  ASSERT_EQ(entries.size(), 1u);
  // Refers into `entries`, so it must not be used after `entries` is assigned again below.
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
  // Compared as sets because the two children write their own entries and either may finish first.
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
  EXPECT_FALSE(entries[3]["outcome"]["cause"].get<std::string>().empty());
  // The port never opened, so the entry has no image key at all, rather than an empty one.
  EXPECT_FALSE(entries[3].contains("image"));

  // The table: newest last, one row each.
  const auto table = Update({"--history"});
  EXPECT_EQ(table.exitCode, 0);
  const auto rows = SplitLines(table.out);
  // Five rows are one heading and four entries, so rows[1] is the first run and rows[4] the
  // missing port.
  ASSERT_EQ(rows.size(), 5u) << table.out;
  EXPECT_THAT(rows[1], HasSubstr("updated"));
  EXPECT_THAT(rows[4], HasSubstr("port-not-opened"));
  // The table has room for a shortened digest; its first 12 characters are enough to match here.
  EXPECT_THAT(rows[1], HasSubstr(DigestOfTheImageFileRecords().substr(0, 12)));
}

TEST_F(RecordCliTest, ARecordThatCannotBeWrittenLeavesTheUpdateAlone) {
  SimProcess sim;
  // A file where the record's folder should be: no permission stops root, this does.
  std::filesystem::create_directories(dir + "/state");
  std::ofstream(dir + "/state/vek720") << "in the way";
  const auto r = Update({"--port", sim.port(), "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The failure is told once, with the path concerned, and the exit status stays 0.
  EXPECT_EQ(Count(r.err, "was not written"), 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr(RecordPath()));

  // --record elsewhere, and --no-record: no word about it.
  const std::string own = dir + "/line-3/updates.jsonl";
  // The blocking file is still in place, so a run that touched the default path would complain
  // again. Nothing here makes the folder line-3: the run has to create it.
  EXPECT_EQ(Update({"--port", sim.port(), "--yes", "--record", own}).exitCode, 0);
  const auto none = Update({"--port", sim.port(), "--yes", "--no-record"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(Count(none.err, "record"), 0) << none.err;
  EXPECT_EQ(History({"--record", own}).size(), 1u);
}

TEST_F(RecordCliTest, HistoryFiltersByPortSerialNumberAndTime) {
  // Entries as other runs left them, with adapters the identity reader would name.
  const struct {
    const char* start;
    const char* port;
    const char* serial;
  } written[] = {
      {"2026-12-16T23:59:59.000Z", "/dev/ttyUSB0", "FT1234AB"},
      {"2026-12-17T08:00:00.000Z", "/dev/ttyUSB1", "FT9999ZZ"},
      {"2026-12-17T09:30:00.000Z", "/dev/ttyUSB0", "FT9999ZZ"},
      {"2026-12-17T10:00:00.000Z", "/dev/ttyACM0", ""},
  };
  for (const auto& w : written) {
    UpdateRecordEntry e;
    // Placeholder times; the start is overwritten below in the JSON, so that the filters meet
    // fixed times whatever the clock says.
    e.start = e.end = std::chrono::system_clock::now();
    e.port = w.port;
    // The last entry gets no adapter at all, so --serial also has to pass over entries that lack
    // one.
    if (*w.serial) e.adapter = AdapterIdentity{"0403", "6001", w.serial, "", "", ""};
    nlohmann::json o = nlohmann::json::parse(RecordLine(e));
    o["start"] = w.start;
    // A true result means that the line could not be appended.
    ASSERT_FALSE(AppendRecordLine(RecordPath(), o.dump()));
  }
  const auto starts = [&](std::vector<std::string> filter) {
    std::vector<std::string> got;
    // The first 16 characters reach to the minute, as in "2026-12-17T09:30", which is enough to
    // tell the four entries apart.
    for (const auto& o : History(filter)) got.push_back(o["start"].get<std::string>().substr(0, 16));
    return got;
  };
  using V = std::vector<std::string>;
  // The name without /dev/ picks the same entries as the full path would.
  EXPECT_EQ(starts({"--port", "ttyUSB0"}), (V{"2026-12-16T23:59", "2026-12-17T09:30"}));
  EXPECT_EQ(starts({"--serial", "FT9999ZZ"}), (V{"2026-12-17T08:00", "2026-12-17T09:30"}));
  EXPECT_EQ(starts({"--since", "2026-12-17"}), (V{"2026-12-17T08:00", "2026-12-17T09:30", "2026-12-17T10:00"}));
  // The bound is inclusive: an entry that starts at exactly 09:30:00 is kept.
  EXPECT_EQ(starts({"--since", "2026-12-17T09:30:00Z", "--port", "/dev/ttyUSB0"}), (V{"2026-12-17T09:30"}));
  // Filters narrow each other. The only FT1234AB entry is from the evening before, so nothing is
  // left, and that is still exit status 0.
  EXPECT_EQ(starts({"--serial", "FT1234AB", "--since", "2026-12-17 08:00"}), V{});

  // Usage errors, each ending with 2. "2026-13-01" has the right shape but no such month, so the
  // values are checked as well as the form.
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

TEST_F(RecordCliTest, HistorySkipsTornAndForeignLinesAndSaysWhere) {
  UpdateRecordEntry e;
  e.port = "/dev/ttyUSB0";
  std::filesystem::create_directories(dir + "/state/vek720");
  // Writes four lines: a whole entry, a foreign line, a whole entry, and the first 30 characters
  // of one without a newline. The temporary stream closes at the end of the statement, so the file
  // is complete before the program reads it.
  std::ofstream(RecordPath()) << RecordLine(e) << "\nnot ours\n" << RecordLine(e) << "\n" << RecordLine(e).substr(0, 30);
  const auto r = Update({"--history", "--json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(SplitLines(r.out).size(), 2u);
  // Line numbers count from 1 and include skipped lines, so the torn entry is reported as 4, not
  // as 3.
  EXPECT_THAT(r.err, HasSubstr(RecordPath() + ":2: skipped"));
  EXPECT_THAT(r.err, HasSubstr(RecordPath() + ":4: skipped: cut off"));
}

}  // namespace
}  // namespace vek::test
