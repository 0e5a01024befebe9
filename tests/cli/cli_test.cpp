// vek720-update as a script runs it: arguments in, report lines and an exit status out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <regex>

#include "../firmware/file_open_counter.h"
#include "cli_fixture.h"
#include "link/serial_port.h"
#include "process_runner.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Starts the real vek720-update against simulated loggers and judges it only by what a script can
// see: exit status, standard output, standard error and, in some tests, the flash the simulator
// holds afterwards. A test usually starts a SimProcess with the faults or identity it needs,
// passes its port to Update and checks the result. Options of the internal mode need Update's
// second argument, or the program refuses them with status 2. The simulators have to be stopped
// before their flash is read.
TEST_F(CliTest, UsageErrorsAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    bool internal;
    int exitCode;
    const char* says;  // on standard error, or standard output for --help
  } cases[] = {
      {{"--help"}, false, 0, "Exit status"},
      {{"--bogus"}, false, 2, "bogus"},
      {{}, false, 2, "no --port"},
      {{"--port", "/dev/null", "--max-repeats", "-1"}, false, 2, "max-repeats"},
      {{"--port", "/dev/null", "--read-info-only"}, false, 2, "internal mode"},
      {{"--port", "/dev/null", "--file", "x.fw"}, false, 2, "internal mode"},
      // An unset shell variable must not mean "the embedded image".
      {{"--port", "/dev/null", "--file", "", "--yes"}, true, 2, "--file: the file name is empty"},
      {{"--port", "/dev/null", "--file", " \t", "--yes"}, true, 2, "--file: the file name is empty"},
      {{"--port", "/dev/null", "--yes", "--file="}, true, 2, "--file"},
      {{"--port", "/dev/null", "--file", ""}, false, 2, "the file name is empty"},
      {{"--port", "/dev/null", "--no-check-class"}, false, 2, "internal mode"},
      {{"--port", "/dev/null"}, false, 2, "--yes"},  // nobody to answer the question
      {{"--port", "/dev/null", "--file", "/nonexistent.fw", "--yes"}, true, 1, "/nonexistent.fw"},
      // The bytes a several-port parent hands its children: only with --file, only in the
      // internal mode, and only when the descriptor holds them.
      {{"--port", "/dev/null", "--file-bytes=3:10", "--yes"}, true, 2, "--file-bytes hands over the bytes of --file"},
      {{"--port", "/dev/null", "--file", "x.fw", "--file-bytes=3:10", "--yes"}, false, 2, "internal mode"},
      {{"--port", "/dev/null", "--file", "x.fw", "--file-bytes=three", "--yes"}, true, 1,
       "cannot take the bytes of x.fw from --file-bytes=three: not a descriptor and a size"},
      {{"--port", "/dev/null", "--file", "x.fw", "--file-bytes=0:10", "--yes"}, true, 1,  // standard input
       "descriptor 0 does not hold 10 bytes"},
      {{"--port", "/dev/null", "--file", "x.fw", "--file-bytes=99:10", "--yes"}, true, 1, "descriptor 99: "},
  };
  for (const auto& c : cases) {
    const auto r = Update(c.args, c.internal);
    EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << ::testing::PrintToString(c.args);
  }
}

// What the option parser refuses is said as the program's other messages are: its name first,
// the words the user typed made visible, and where to look.
TEST_F(CliTest, OptionParserMessagesCarryTheProgramsNameAndTheWayToHelp) {
  constexpr const char* kHelp = "\nRun with --help for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string says;  // the whole of standard error
  } cases[] = {
      {{"--port", "/dev/null", "--max-repeats", "-1"}, "--max-repeats: a whole number 0 or more (0: no limit), not \"-1\""},
      {{"--port", "/dev/null", "--max-repeats", "abc"}, "--max-repeats: a whole number 0 or more (0: no limit), not \"abc\""},
      {{"--port", "/dev/null", "--max-repeats", "2.5"}, "--max-repeats: a whole number 0 or more (0: no limit), not \"2.5\""},
      {{"--port", "/dev/null", "--max-repeats", "99999999999"}, "--max-repeats: at most 2147483647 (0: no limit), not 99999999999"},
      {{"--port", "/dev/null", "--max-repeats", "7\x1b]0;x\x07"},
       "--max-repeats: a whole number 0 or more (0: no limit), not \"7\\x1b]0;x\\x07\""},
      {{"--bogus", "a\x1b[2J"}, "The following arguments were not expected: a\\x1b[2J --bogus"},
      {{"--since", "2026-12-17"}, "--since requires --history"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = Update(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vek720-update: " + c.says + kHelp);
    EXPECT_EQ(r.out, "");
  }
  // A number the option takes goes through to the run (which then refuses to start unasked).
  const auto taken = Update({"--port", "/dev/null", "--max-repeats", "0"});
  EXPECT_THAT(taken.err, HasSubstr("pass --yes"));
  // --help and --version print on standard output and end well.
  for (const char* asked : {"--help", "--version"}) {
    const auto r = Update({asked});
    EXPECT_EQ(r.exitCode, 0) << asked;
    EXPECT_THAT(r.out, HasSubstr("vek720-update")) << asked;
    EXPECT_EQ(r.err, "") << asked;
  }
}

// Options that contradict each other, or a value that is empty, are a usage error that names
// what was given, before anything is listed, read or opened.
TEST_F(CliTest, ContradictoryOrEmptyInputIsAUsageErrorNamingBothSides) {
  const struct {
    std::vector<std::string> args;
    const char* says;  // the whole of standard error but the program's name
  } cases[] = {
      {{"--info", "--history"},
       "--info and --history cannot go together: --info shows the firmware overview, --history prints the update "
       "record; give one of them"},
      {{"--history", "--list-ports"},
       "--list-ports and --history cannot go together: --list-ports lists the serial ports, --history prints the "
       "update record; give one of them"},
      {{"--station", "--any-port", "--info", "--yes"},
       "--info and --station cannot go together: --info shows the firmware overview, --station runs a production "
       "station; give one of them"},
      {{"--list-ports", "--port", "/dev/ttyUSB0"},
       "--list-ports and --port cannot go together: --list-ports lists every port there is; leave --port out"},
      {{"--info", "--port", "/dev/ttyUSB0"},
       "--info and --port cannot go together: --info shows the images this program holds and asks no logger; "
       "leave --port out"},
      {{"--port", "", "--yes"},
       "--port: the port's name is empty (an unset variable?); name the logger's port (see --list-ports)\n"
       "Run with --help for more information."},
      // An empty value after "=" is not the next argument's.
      {{"--port=", "--json", "--yes"},
       "--port: the port's name is empty (an unset variable?); name the logger's port (see --list-ports)\n"
       "Run with --help for more information."},
      {{"--port", "/dev/null", "--port=", "--yes"},
       "--port: the port's name is empty (an unset variable?); name the logger's port (see --list-ports)\n"
       "Run with --help for more information."},
      {{"--history", "--port", " "},
       "--port: the port's name is empty (an unset variable?); name the logger's port (see --list-ports)\n"
       "Run with --help for more information."},
      {{"--file=", "--yes", "--port", "/dev/null"},
       "--file: the file name is empty (an unset variable?); name the firmware file\n"
       "Run with --help for more information."},
      {{"--port", "/dev/null", "--yes", "--record", ""},
       "--record: the record's file name is empty (an unset variable?); name the file, or give --no-record\n"
       "Run with --help for more information."},
      {{"--history", "--serial=", "--json"},
       "--serial: the serial number is empty (an unset variable?); name the adapter's (see --list-ports)\n"
       "Run with --help for more information."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = Update(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vek720-update: " + std::string(c.says) + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// The station's counts are whole numbers, refused as --max-repeats is, with what their 0 means.
TEST_F(CliTest, TheStationsCountsAreRefusedInWords) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--expect", "-1"}, "--expect: a whole number 0 or more (0: run until stopped), not \"-1\""},
      {{"--expect", "many"}, "--expect: a whole number 0 or more (0: run until stopped), not \"many\""},
      {{"--expect", "99999999999"}, "--expect: at most 2147483647 (0: run until stopped), not 99999999999"},
      {{"--suspect-after", "0"}, "--suspect-after: a whole number 1 or more, not \"0\""},
      {{"--suspect-after", "2.5"}, "--suspect-after: a whole number 1 or more, not \"2.5\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--station", "--any-port", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = Update(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vek720-update: " + c.says + "\nRun with --help for more information.\n");
  }
}

// --history names a port to choose its entries, not a device to open: one that is not there
// now is no warning.
TEST_F(CliTest, HistoryOfAPortThatIsNotThereIsNoWarning) {
  ASSERT_EQ(Update({"--port", dir + "/gone", "--yes"}).exitCode, 10);  // an entry of its own
  for (const char* port : {"nope", "/dev/nope", "serial:NOPE", "location:nowhere"}) {
    const auto r = Update({"--history", "--port", port});
    EXPECT_EQ(r.exitCode, 0) << port;
    EXPECT_EQ(r.err, "") << port;
    EXPECT_THAT(r.out, Not(HasSubstr("/gone"))) << port;
  }
  EXPECT_THAT(Update({"--history", "--port", dir + "/gone"}).out, HasSubstr("/gone"));
}

// VEK720_PORT is the port of an update that names none; --port wins over it, an empty one is
// none, and what is not an update does not use it.
TEST_F(CliTest, TheEnvironmentsPortIsTheUpdatesWhenNoPortIsGiven) {
  const std::string fromEnvironment = dir + "/env-port", given = dir + "/given-port";
  const auto withPort = [](const std::string& value) {
    ProcessOptions options;
    options.env.push_back("VEK720_PORT=" + value);
    return options;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string port;  // VEK720_PORT
    int exitCode;
    std::string says, saysNot;  // on standard output and error together
  } cases[] = {
      {"taken", {"--yes"}, fromEnvironment, 10, "serial port \"" + fromEnvironment + "\"", "no --port"},
      {"--port wins", {"--yes", "--port", given}, fromEnvironment, 10, "serial port \"" + given + "\"",
       fromEnvironment},
      {"empty is not set", {"--yes"}, "", 2, "no --port given, and VEK720_PORT is not set", "serial port"},
      {"blank is not set", {"--yes"}, "  ", 2, "no --port given, and VEK720_PORT is not set", "serial port"},
      {"not a port for --list-ports", {"--list-ports"}, fromEnvironment, 0, "", "cannot go together"},
      {"not a port for --info", {"--info"}, fromEnvironment, 0, "Firmware", "cannot go together"},
      {"not a slot of the station", {"--station", "--yes"}, fromEnvironment, 2,
       "--station needs its slots: --slot NAME (repeatable) or --any-port", "not --port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Update(c.args, false, withPort(c.port));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(c.saysNot)));
  }
  // The history of every port, not of the one in the environment: the run above on the
  // given port is in it.
  const auto history = Update({"--history"}, false, withPort(fromEnvironment));
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_THAT(history.out, HasSubstr(given));
}

// The plain run of one healthy logger, from the first report line to the last.
TEST_F(CliTest, FullUpdatePrintsReportLines) {
  SimProcess sim;
  const auto r = Update({"--port", sim.port(), "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto lines = SplitLines(r.out);
  ASSERT_FALSE(lines.empty());
  // regex_match has to fit the whole line, so a line without the date and arrow, or with nothing
  // after the arrow, fails.
  const std::regex reportLine(R"(\d\d-\d\d-\d\d -> .+)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, reportLine)) << l;
  EXPECT_THAT(lines.front(), HasSubstr("-> Start at serial port \"" + sim.port() + "\""));
  // Compared letter for letter, since scripts may look for this text.
  EXPECT_THAT(lines.back(), HasSubstr("-> Update VEK720 V3.26 succesfully completed."));
  EXPECT_THAT(r.out, HasSubstr("-> Progress 98%"));
  EXPECT_THAT(r.out, HasSubstr("-> Class 51202 [BL3]"));
}

// --quiet leaves the run's final report line alone on stdout, its errors and hints on
// stderr, and the exit status as it was.
TEST_F(CliTest, QuietPrintsOnlyTheFinalLineAndTheErrors) {
  const struct {
    const char* what;
    std::vector<std::string> simArgs;
    const char* flag;
    bool missingPort;
    int exitCode;
    const char* finalLine;
    const char* err;  // what stderr holds, or "" for nothing
  } cases[] = {
      {"a full update", {}, "--quiet", false, 0, "Update VEK720 V3.26 succesfully completed.", ""},
      {"a port that is not there", {}, "-q", true, 10, "Aborted because serial port \"", "vek720-update: there is no device"},
      {"the cable pulled during the programming", {"--fault", "unplug@record:40", "--replug-ms", "60000"}, "--quiet",
       false, 11, "Aborted because error when reading/writing to serial port!",
       "vek720-update: the logger waits in its bootloader: run the update again\n"},
  };
  const std::regex reportLine(R"(\d\d-\d\d-\d\d -> (.+))");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimProcess sim(c.simArgs);
    const auto r = Update({"--port", c.missingPort ? dir + "/no-such-port" : sim.port(), "--yes", c.flag,
                           "--max-repeats", "1"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    const auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, reportLine)) << lines[0];
    EXPECT_THAT(m[1].str(), testing::StartsWith(c.finalLine));
    if (*c.err == '\0')
      EXPECT_EQ(r.err, "");
    else
      EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

// With several ports, each port's process prints its final line, and the summary follows.
TEST_F(CliTest, QuietOnSeveralPortsPrintsEachFinalLineAndTheSummary) {
  SimProcess a, b;
  const auto r = Update({"--port", a.port(), b.port(), "--yes", "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // In the order the two ended; the time stamps taken out.
  std::vector<std::string> finals;
  for (size_t i = 0; i < 2; ++i)
    finals.push_back(std::regex_replace(lines[i], std::regex(R"(\d\d-\d\d-\d\d)"), "hh-nn-ss"));
  std::sort(finals.begin(), finals.end());
  std::vector<std::string> expected;
  for (const SimProcess* sim : {&a, &b})
    expected.push_back("[" + sim->port() + "] hh-nn-ss -> Update VEK720 V3.26 succesfully completed.");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(finals, expected);
  EXPECT_EQ(lines[2], "Summary:");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, JsonPrintsOneObjectPerNotification) {
  SimProcess sim({"--mode", "bootloader"});
  const auto r = Update({"--port", sim.port(), "--yes", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<int> codes;
  const auto lines = SplitLines(r.out);
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto j = nlohmann::json::parse(lines[i]);  // throws, failing the test, when a line is not JSON
    ASSERT_EQ(j["type"], "event") << lines[i];
    ASSERT_TRUE(j.contains("time") && j.contains("text") && j.contains("code") && j.contains("value"));
    EXPECT_EQ(j["port"], sim.port()) << lines[i];
    if (!j["code"].is_null()) codes.push_back(j["code"].get<int>());
  }
  ASSERT_GE(codes.size(), 10u);
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 8), (std::vector<int>{20, 21, 22, 23, 24, 25, 27, 26}));
  EXPECT_EQ(codes.back(), 0);
  // The run's last object says how it ended.
  const auto summary = nlohmann::json::parse(lines.back());
  EXPECT_EQ(summary["type"], "summary") << lines.back();
  EXPECT_EQ(summary["port"], sim.port());
  EXPECT_EQ(summary["exit_status"], 0);
  EXPECT_EQ(summary["word"], "updated");
  EXPECT_EQ(summary["image"]["version"], "3.26");
}

// A table of several loggers shows records sent of the total from these fields alone.
TEST_F(CliTest, JsonProgressCarriesTheRecordsSentOfTheImagesTotal) {
  SimProcess sim({"--mode", "bootloader"});
  const auto r = Update({"--port", sim.port(), "--yes", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int progressLines = 0;
  int lastSent = 0;
  for (const auto& l : SplitLines(r.out)) {
    const auto j = nlohmann::json::parse(l);
    if (j["type"] != "event" || j["code"] != 1) {
      EXPECT_FALSE(j.contains("records_sent") || j.contains("record_total")) << l;
      continue;
    }
    ++progressLines;
    ASSERT_TRUE(j["records_sent"].is_number_integer() && j["record_total"].is_number_integer()) << l;
    const int sent = j["records_sent"].get<int>();
    const int percent = j["value"].get<int>();
    // The embedded image's data records, as the update record counts them.
    EXPECT_EQ(j["record_total"], 1215) << l;
    EXPECT_GE(sent, lastSent) << l;
    EXPECT_NEAR(sent, percent * 1215 / 99, 1) << l;
    lastSent = sent;
  }
  EXPECT_GE(progressLines, 90);
  EXPECT_GE(lastSent, 1215 * 98 / 99);
}

// Each row pairs a logger's identity with the status it leads to. Class 26134 gives 40 when the
// application reports it but 45 when the logger is already in its bootloader, and print 18 gives
// 47 both for an update and for a mere reading of the info.
TEST_F(CliTest, ExitStatusOfFailedRuns) {
  struct Case {
    std::vector<std::string> simArgs;
    std::vector<std::string> args;
    bool internal;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"--app-class", "26134"}, {}, false, 40, "Aborted because no update is available for this logger!"},
      {{"--print", "18"}, {}, false, 47, "There is no update available or the logger has another update ID!"},
      {{}, {"--read-info-only"}, true, 0, "Only read update info!"},
      {{"--print", "18"}, {"--read-info-only"}, true, 47, "another update ID"},
      {{"--mode", "bootloader", "--app-class", "26134"}, {}, false, 45, "Update was not successfull!"},
  };
  for (const auto& c : cases) {
    SimProcess sim(c.simArgs);
    // A copy, because the table row is const and the port is known only once the simulator runs.
    auto args = c.args;
    args.insert(args.end(), {"--port", sim.port(), "--yes"});
    const auto r = Update(args, c.internal);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.says));
  }
  // No simulator is needed here: the path lies in the test's own directory, where nothing has
  // created it.
  const auto missing = Update({"--port", dir + "/no-such-port", "--yes"});
  EXPECT_EQ(missing.exitCode, 10);
  EXPECT_THAT(missing.out, HasSubstr("Aborted because serial port \"" + dir + "/no-such-port\" is not ready!"));
}

TEST_F(CliTest, RepeatsAfterCommunicationAndProgrammingErrors) {
  {
    // Silent for 2 s from the first identify: the first run gives up, the repeat 1.5 s later succeeds.
    SimProcess sim({"--fault", "silent@frame:3", "--silent-ms", "2000"});
    const auto r = Update({"--port", sim.port(), "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "Repeat update because communication error!"), 1);
    // Two starts are the first run and its one repeat.
    EXPECT_EQ(Count(r.out, "Start at serial port"), 2);
  }
  {
    SimProcess sim({"--fault", "mismatch@record:3"});
    const auto r = Update({"--port", sim.port(), "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Aborted because programming error at line 2 !"));
    // One repeat is enough because the fault is tied to a single point and the second run gets
    // past it.
    EXPECT_EQ(Count(r.out, "Repeat because programming error!"), 1);
  }
  {
    // A logger that never answers: the first run and one repeat, then the status says why.
    SimProcess sim({"--fault-rate", "drop=1"});
    const auto r = Update({"--port", sim.port(), "--yes", "--max-repeats", "1"});
    EXPECT_EQ(r.exitCode, 30) << r.out;
    // The message follows each failed run, the last one included, so it appears twice although
    // --max-repeats 1 allows a single repeat. The starts below count the runs themselves: 1 + 1 =
    // 2.
    EXPECT_EQ(Count(r.out, "Repeat update because communication error!"), 2);
    EXPECT_EQ(Count(r.out, "Start at serial port"), 2);
  }
}

TEST_F(CliTest, InterruptCancelsTheRunAndClosesThePort) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SimProcess sim({"--baud", "115200"});
    ProcessOptions o;
    o.waitFor = "Progress";
    o.onSeen = [sig](int pid) { kill(pid, sig); };
    const auto r = Update({"--port", sim.port(), "--yes"}, false, o);
    EXPECT_EQ(r.exitCode, 20) << r.out << r.err;
    EXPECT_THAT(SplitLines(r.out).back(), HasSubstr("-> Process cancelled!"));
    EXPECT_EQ(r.err, "vek720-update: the logger waits in its bootloader: run the update again\n");
    // The port was closed: a new run can open it at once and finds the logger waiting in its
    // bootloader.
    const auto again = Update({"--port", sim.port(), "--read-info-only"}, true);
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_THAT(again.out, HasSubstr("-> Class 51202 [BL3]"));
    EXPECT_THAT(again.out, Not(HasSubstr("Class 26133")));
  }
}

// A run that switched the logger into its bootloader and ended before restarting it says,
// after its final line, that the logger waits there; one that never switched it says nothing
// of it. On standard error in either style, and in JSON on the final object too.
TEST_F(CliTest, ARunThatLeavesTheLoggerInItsBootloaderSaysSo) {
  const std::string said = "vek720-update: the logger waits in its bootloader: run the update again\n";
  const struct {
    const char* what;
    std::vector<std::string> simArgs;
    std::vector<std::string> args;
    int exitCode;
    bool left;
  } cases[] = {
      {"the cable pulled during the programming", {"--fault", "unplug@record:40", "--replug-ms", "60000"},
       {"--max-repeats", "1"}, 11, true},
      // The second run's second record differs too, which was the last repeat.
      {"the repeats used up", {"--fault", "mismatch@record:3", "--fault", "mismatch@record:5"}, {"--max-repeats", "1"},
       44, true},
      {"a class it does not switch", {"--app-class", "26134"}, {}, 40, false},
      {"the port not found", {}, {}, 10, false},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (json ? ", --json" : ""));
      SimProcess sim(c.simArgs);
      const bool missing = c.exitCode == 10 && !c.left;
      std::vector<std::string> args{"--port", missing ? dir + "/no-such-port" : sim.port(), "--yes"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (json) args.push_back("--json");
      const auto r = Update(args);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
      if (c.left)
        EXPECT_THAT(r.err, testing::EndsWith(said));
      else
        EXPECT_THAT(r.err, Not(HasSubstr("bootloader")));
      const auto lines = SplitLines(r.out);
      ASSERT_FALSE(lines.empty());
      if (json) {
        // The summary, last, and the final event before it say it; nothing earlier does.
        ASSERT_GE(lines.size(), 2u);
        const auto summary = nlohmann::json::parse(lines.back());
        const auto final = nlohmann::json::parse(lines[lines.size() - 2]);
        EXPECT_EQ(summary.value("type", ""), "summary") << lines.back();
        EXPECT_EQ(summary.value("left_in_bootloader", false), c.left) << lines.back();
        EXPECT_EQ(final.value("left_in_bootloader", false), c.left) << lines[lines.size() - 2];
        for (size_t i = 0; i + 2 < lines.size(); ++i)
          EXPECT_FALSE(nlohmann::json::parse(lines[i]).contains("left_in_bootloader")) << lines[i];
      }
    }
  }
}

TEST_F(CliTest, SeveralLoggersSideBySide) {
  SimProcess good1, good2, noImage({"--print", "18"});
  const auto all = Update({"--port", good1.port(), "--port", good2.port(), "--yes"});
  EXPECT_EQ(all.exitCode, 0) << all.out << all.err;
  const auto mixed = Update({"--port", good1.port(), "--port=" + noImage.port(), "--yes", "--json"});
  EXPECT_EQ(mixed.exitCode, 1) << "not every logger was updated";

  // Every notification names its port, each port's run ends with its summary, and the whole
  // run's summary, last, gives each port's outcome.
  std::map<std::string, int> lastCode, portSummary;
  nlohmann::json summary;
  const auto lines = SplitLines(mixed.out);
  for (const auto& l : lines) {
    const auto j = nlohmann::json::parse(l);
    if (j["type"] == "ports_summary") {
      EXPECT_EQ(l, lines.back());
      summary = j["ports"];
      continue;
    }
    ASSERT_TRUE(j.contains("port")) << l;
    if (j["type"] == "summary") {
      portSummary[j["port"].get<std::string>()] = j["exit_status"].get<int>();
      continue;
    }
    if (!j["code"].is_null()) lastCode[j["port"].get<std::string>()] = j["code"].get<int>();
  }
  EXPECT_EQ(lastCode[good1.port()], 0);
  EXPECT_EQ(lastCode[noImage.port()], 10);
  EXPECT_EQ(portSummary, (std::map<std::string, int>{{good1.port(), 0}, {noImage.port(), 47}}));
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0]["port"], good1.port());
  EXPECT_EQ(summary[0]["exit_status"], 0);
  EXPECT_EQ(summary[1]["exit_status"], 47);

  good1.stop();
  good2.stop();
  EXPECT_EQ(good1.flash(), good2.flash()) << "both loggers hold the same, whole image";
  EXPECT_EQ(good1.flash().size(), 1216u);
}

// One --port may take several values, or each port its own option; both have to reach the same
// result. --max-repeats after the ports shows that the list ends at the next option.
TEST_F(CliTest, SeveralPortsInEitherForm) {
  const struct {
    const char* what;
    bool oneOption;
  } forms[] = {{"--port A --port B", false}, {"--port A B", true}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    SimProcess a, b;
    std::vector<std::string> args{"--port", a.port()};
    // Without this second --port the arguments read --port A B --yes; with it, --port A --port B
    // --yes.
    if (!form.oneOption) args.push_back("--port");
    args.insert(args.end(), {b.port(), "--yes", "--max-repeats", "2"});
    const auto r = Update(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("[" + a.port() + "] "));
    EXPECT_THAT(r.out, HasSubstr("[" + b.port() + "] "));
    // Exactly two, so that neither a missing nor a doubled outcome line passes.
    EXPECT_EQ(Count(r.out, " updated (exit status 0)"), 2) << r.out;
    a.stop();
    b.stop();
    EXPECT_EQ(a.flash().size(), 1216u);
    EXPECT_EQ(a.flash(), b.flash()) << "both loggers hold the same, whole image";
  }
}

TEST_F(CliTest, PortNotReadyNamesTheCauseAndTheFix) {
  SimProcess sim;
  // This test process holds the simulator's port, as a terminal program would.
  const auto holder = OpenPort(sim.port(), kLoggerBaud);
  ASSERT_NE(holder, nullptr);
  const std::string self = "(pid " + std::to_string(getpid()) + ")";
  const struct {
    std::string port;
    const char* cause;
    std::string says;
  } cases[] = {
      {dir + "/no-such-port", "no-such-device", "there is no device \"" + dir + "/no-such-port\""},
      {"/dev/null", "not-a-serial-port", "\"/dev/null\" is not a serial port"},
      {sim.port(), "busy", "\"" + sim.port() + "\" is busy: another program holds it"},
      {sim.port(), "busy", self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const auto plain = Update({"--port", c.port, "--yes"});
    EXPECT_EQ(plain.exitCode, 10);
    // The report line stays as it is; the hint follows on standard error.
    EXPECT_THAT(SplitLines(plain.out).back(), HasSubstr("-> Aborted because serial port \"" + c.port + "\" is not ready!"));
    ASSERT_EQ(SplitLines(plain.err).size(), 1u) << plain.err;
    EXPECT_EQ(plain.err.rfind("vek720-update: ", 0), 0u) << plain.err;
    EXPECT_THAT(plain.err, HasSubstr(c.says));

    const auto json = Update({"--port", c.port, "--yes", "--json"});
    EXPECT_EQ(json.exitCode, 10);
    const auto jsonLines = SplitLines(json.out);
    ASSERT_GE(jsonLines.size(), 2u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(jsonLines.back())["word"], "port-not-opened");
    const auto last = nlohmann::json::parse(jsonLines[jsonLines.size() - 2]);  // the last event, before the summary
    EXPECT_EQ(last["code"], 10);
    EXPECT_EQ(last["value"], 10);
    EXPECT_EQ(last["cause"], c.cause);
    EXPECT_THAT(last["hint"].get<std::string>(), HasSubstr(c.says));
  }
}

TEST_F(CliTest, OverviewListsTheImages) {
  const auto r = Update({"--info"});
  EXPECT_EQ(r.exitCode, 0);
  const auto lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const char* field : {"Firmware", "Version", "Platform", "Print", "Date", "BL"})
    EXPECT_THAT(lines[0], HasSubstr(field));
  for (const char* field : {"VEK720", "3.26", "F5438 WD", "A10", "25.10.2017 17:08:24", "3.0"})
    EXPECT_THAT(lines[1], HasSubstr(field));

  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the program starts.
  std::ofstream(dir + "/v305.fw") << "bootloader=2\r\nbootloader version=1\r\nclass=26133\r\nversionH=3\r\n"
                                     "versionL=5\r\nplatform=15\r\nprint=19\r\ndate=1.1.2020\r\n:00000001FF\r\n";
  const auto withFile = Update({"--info", "--file", dir + "/v305.fw"}, true);
  EXPECT_EQ(withFile.exitCode, 0) << withFile.err;
  const auto fileLines = SplitLines(withFile.out);
  ASSERT_EQ(fileLines.size(), 3u);
  // versionH=3 and versionL=5 print as 3.05: the lower part is padded to two digits. The
  // bootloader's 2 and 1 on the next line print as 2.1, without padding.
  EXPECT_THAT(fileLines[1], HasSubstr("3.05"));
  EXPECT_THAT(fileLines[1], HasSubstr("2.1"));
  EXPECT_THAT(fileLines[2], HasSubstr("3.26"));
}

// --info --json: an object per row of the overview, in its order, with the header's fields.
TEST_F(CliTest, OverviewAsJsonHasAnObjectPerImage) {
  std::ofstream(dir + "/v305.fw") << "bootloader=2\r\nbootloader version=1\r\nclass=26133\r\nversionH=3\r\n"
                                     "versionL=5\r\nplatform=15\r\nprint=19\r\ndate=1.1.2020\r\n:00000001FF\r\n";
  const auto r = Update({"--info", "--json", "--file", dir + "/v305.fw"}, true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const auto file = nlohmann::json::parse(lines[0]);
  const auto embedded = nlohmann::json::parse(lines[1]);
  for (const auto& image : {file, embedded}) {
    EXPECT_EQ(image.value("type", ""), "image");
    EXPECT_EQ(image.value("class", 0), 26133);
    EXPECT_EQ(image.value("class_name", ""), "VEK720");
    EXPECT_EQ(image.value("platform_name", ""), "F5438 WD");
    EXPECT_EQ(image.value("print", 0), 19);
  }
  EXPECT_EQ(file.value("name", ""), dir + "/v305.fw");
  EXPECT_EQ(file.value("version", ""), "3.05");
  EXPECT_EQ(file.value("bootloader", 0), 2);
  EXPECT_EQ(file.value("bootloader_version", 0), 1);
  // No record before its end: the digest of nothing.
  EXPECT_EQ(file.value("sha256", ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(embedded.value("name", ""), "embedded");
  EXPECT_EQ(embedded.value("version", ""), "3.26");
  EXPECT_EQ(embedded.value("date", ""), "25.10.2017 17:08:24");
  EXPECT_EQ(embedded.value("bootloader", 0), 3);
  EXPECT_NE(embedded.value("sha256", ""), file.value("sha256", ""));
}

// The header that chooses the image and the records that are sent come from one read of the
// firmware file, and a header that cannot be used is explained from that same read: the file
// is opened once, so a file rewritten meanwhile cannot mix two versions into one update.
TEST_F(CliTest, FirmwareFileIsOpenedOnce) {
  const std::string header = "bootloader=2\r\nbootloader version=1\r\n";
  const std::string rest = "\r\nversionH=3\r\nversionL=5\r\nplatform=15\r\nprint=19\r\ndate=1.1.2020\r\n:00000001FF\r\n";
  const struct {
    const char* name;
    std::string text;
    int exitCode;
    std::string says;  // on stdout for a good file, on stderr for a bad one
  } cases[] = {
      {"good.fw", header + "class=26133" + rest, 0, "3.05"},
      {"bad.fw", header + "class=VEK720" + rest, 1,
       "vek720-update: cannot use firmware file: " + dir + "/bad.fw, line 3: value of \"class\" is not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    // Written and closed before the counter exists, so the test's own opening is not counted.
    std::ofstream(path, std::ios::binary) << c.text;
    FileOpenCounter counter(path);
    // Without a working watch the count would say nothing about the program, so the test stops
    // here.
    ASSERT_TRUE(counter.Watching());
    const auto r = Update({"--info", "--file", path}, true);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(c.exitCode == 0 ? r.out : r.err, HasSubstr(c.says));
    // Holds for the bad file as well: explaining the error must not open it a second time.
    EXPECT_EQ(counter.Opens(), 1);
  }
}

}  // namespace
}  // namespace vek::test
