// `vek720-update --port A B C` on a real terminal (tmux): the table redrawn in place, within
// the terminal's width at every moment, rows whose shorter text leaves nothing of the longer
// one behind, and the summary below it as it has always been.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/display_width.h"
#include "cli_fixture.h"
#include "process/build_paths.h"
#include "process_runner.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// tmux as PATH finds it; empty when it is not installed.
std::string TmuxProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// One tmux server of the test's own, on a socket in the test's directory.
class Tmux {
 public:
  Tmux(std::string program, std::string socket) : program_(std::move(program)), socket_(std::move(socket)) {}
  ~Tmux() { Run({"kill-server"}); }
  ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {program_, "-S", socket_});
    return RunProcess(args);
  }
  // The pane's lines as shown; `joined`: lines the terminal wrapped put together again.
  std::vector<std::string> Capture(bool joined) const {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "table"};
    // (-J also keeps the blanks at the ends of lines, which a leftover would be.)
    if (joined) args.push_back("-J");
    std::vector<std::string> lines = SplitLines(Run(args).out);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  std::string program_;
  std::string socket_;
};

// vek720-update on three simulated loggers in a tmux pane of the test's own, watched until it
// has ended.
class SeveralPortsTableTest : public CliTest, public ::testing::WithParamInterface<int> {
 protected:
  // Starts the run in a pane `columns` wide, with the third port a device that is not there
  // when `thirdMissing`, each port's name in the test's folder led by `stem`, the simulators
  // started with `simArgs`; false (the test skipped) without tmux.
  bool Start(int columns, bool thirdMissing = false, const std::string& stem = "",
             const std::vector<std::string>& simArgs = {}) {
    columns_ = columns;
    const std::string program = TmuxProgram();
    if (program.empty()) return false;
    for (auto& sim : sims_) sim = std::make_unique<SimProcess>(simArgs);
    // Short names, so that the table's columns, not the paths, decide what fits.
    ports = {dir + "/" + stem + "A", dir + "/" + stem + "B", dir + "/" + stem + (thirdMissing ? "none" : "C")};
    for (size_t i = 0; i < (thirdMissing ? 2u : 3u); ++i) std::filesystem::create_symlink(sims_[i]->port(), ports[i]);
    tmux_ = std::make_unique<Tmux>(program, dir + "/tmux.sock");
    const std::string command = "XDG_CONFIG_HOME=" + dir + "/normal XDG_STATE_HOME=" + dir + "/state " +
                                vek::build_paths::kUpdate + " --port " + ports[0] + " " + ports[1] + " " + ports[2] +
                                " --yes; echo \"EXIT:$?\"; sleep 600";
    EXPECT_EQ(tmux_->Run({"-f", "/dev/null", "new-session", "-d", "-s", "table", "-x", std::to_string(columns), "-y",
                          "40", command})
                  .exitCode,
              0);
    return true;
  }

  // Captures the pane until the run has ended, checking each capture before the end: the
  // table once, every line of it (up to its totals) within the width less one column. `onUpdating` is called
  // once, at the first capture that shows a unit updating. The last capture.
  std::vector<std::string> Watch(const std::function<void()>& onUpdating = {}) {
    std::vector<std::string> shown;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      // Lines the terminal wrapped come joined: longer than the terminal is wide.
      shown = tmux_->Capture(true);
      const std::string all = ::testing::PrintToString(shown);
      if (!shown.empty() && shown.back().rfind("EXIT:", 0) == 0) return shown;
      int headers = 0;
      bool updating = false;
      for (const std::string& l : shown) {
        EXPECT_LE(vek::cli::DisplayWidth(l), columns_ - 1) << "wrapped or too wide: " << all;
        if (l.rfind("slot ", 0) == 0) ++headers;
        if (l.find("updating ") != std::string::npos) updating = true;
        // Below the totals, what the children said and the summary, which may wrap.
        if (l.rfind("passed ", 0) == 0 && l.find(" units/h") != std::string::npos) break;
      }
      if (!shown.empty()) {
        EXPECT_EQ(headers, 1) << "the table scrolled or was drawn twice: " << all;
      }
      if (updating && !sawUpdating) {
        sawUpdating = true;
        if (onUpdating) onUpdating();
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no end: " << all;
        return shown;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  // A row that says `state` and nothing after it but the counts, when they are shown.
  static bool RowSays(const std::string& row, const std::string& port, const std::string& state) {
    const auto quoted = [](const std::string& text) {
      return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    return std::regex_match(row, std::regex(quoted(port) + " +" + state + "(?: +[01] +[01])?"));
  }

  // The tmux server goes before the test's folder, which holds its socket: once the folder is
  // gone it could not be reached, and it would stay with its pane's shell for ten minutes.
  void TearDown() override {
    tmux_.reset();
    CliTest::TearDown();
  }

  std::vector<std::string> ports;
  bool sawUpdating = false;
  Tmux& tmux() { return *tmux_; }

 private:
  std::unique_ptr<SimProcess> sims_[3];
  int columns_ = 0;
  std::unique_ptr<Tmux> tmux_;
};

TEST_P(SeveralPortsTableTest, TheTableIsRedrawnInPlaceWithinTheWidth) {
  if (!Start(GetParam())) GTEST_SKIP() << "tmux is not installed (tools/install-deps.sh)";
  const std::vector<std::string> shown = Watch();
  const std::string all = ::testing::PrintToString(shown);
  EXPECT_TRUE(sawUpdating) << "no capture showed a unit updating";

  // header, three rows, totals, the summary's four lines, EXIT.
  ASSERT_EQ(shown.size(), 10u) << all;
  EXPECT_THAT(shown[0], testing::StartsWith("slot "));
  // What each row's longer "updating 98% 1202/1215" held is gone: the row ends where its text does.
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(RowSays(shown[1 + i], ports[i], "passed V3\\.26 \\d+ s")) << shown[1 + i];
  EXPECT_TRUE(std::regex_match(shown[4], std::regex("passed 3  failed 0  yield 100%  \\d+ units/h  elapsed 0:0\\d")))
      << shown[4];
  EXPECT_EQ(shown[5], "Summary:");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_THAT(shown[6 + i], HasSubstr(ports[i]));
    EXPECT_THAT(shown[6 + i], HasSubstr("updated (exit status 0)"));
  }
  EXPECT_EQ(shown[9], "EXIT:0");
}

// Ctrl-C on the terminal reaches every child, each cancels its run, and the table says so.
// Pressed once every logger is being programmed, so that each was switched into its
// bootloader and is still there: each child's line that says so comes below the table, which it
// leaves whole.
TEST_F(SeveralPortsTableTest, CtrlCCancelsEveryRowAndTheTableSaysIt) {
  // On lines of 115200 baud the programming lasts seconds: the Ctrl-C that tmux sends comes
  // long before a logger could be restarted into its application.
  if (!Start(80, false, "", {"--baud", "115200"})) GTEST_SKIP() << "tmux is not installed (tools/install-deps.sh)";
  const std::vector<std::string> shown = Watch([&] {
    // Not "updating 0%", which a row shows from its run's start line on, while the logger still
    // runs its application: records sent, so each is in its bootloader.
    const std::regex programming(".* updating [1-9]\\d*% .*");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const std::vector<std::string> lines = tmux().Capture(true);
      if (std::count_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return std::regex_match(l, programming); }) == 3)
        break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the three loggers were never programmed at once: " << ::testing::PrintToString(lines);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    tmux().Run({"send-keys", "-t", "table", "C-c"});
  });
  const std::string all = ::testing::PrintToString(shown);
  // header, three rows, totals, a bootloader line per port, the summary's four lines, EXIT.
  ASSERT_EQ(shown.size(), 13u) << all;
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(RowSays(shown[1 + i], ports[i], "failed: cancelled")) << all;
  EXPECT_THAT(shown[4], testing::StartsWith("passed 0  failed 3  yield 0%"));
  // In the order the children ended.
  std::vector<std::string> bootloaderLines(shown.begin() + 5, shown.begin() + 8);
  std::sort(bootloaderLines.begin(), bootloaderLines.end());
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(bootloaderLines[i],
              "vek720-update: [" + ports[i] + "] the logger waits in its bootloader: run the update again")
        << all;
  EXPECT_EQ(shown[8], "Summary:");
  for (size_t i = 0; i < 3; ++i) EXPECT_THAT(shown[9 + i], HasSubstr("FAILED (exit status 20)")) << all;
  EXPECT_EQ(shown[12], "EXIT:20");
}

// What a child says on stderr (here the hint for a port that is not there) would break the
// redraw: it comes below the table once that is done, before the summary.
TEST_F(SeveralPortsTableTest, AChildsHintFollowsTheTable) {
  if (!Start(100, true)) GTEST_SKIP() << "tmux is not installed (tools/install-deps.sh)";
  const std::vector<std::string> shown = Watch();
  const std::string all = ::testing::PrintToString(shown);
  // header, three rows, totals, the hint, the summary's four lines, EXIT.
  ASSERT_EQ(shown.size(), 11u) << all;
  EXPECT_TRUE(RowSays(shown[1], ports[0], "passed V3\\.26 \\d+ s")) << all;
  EXPECT_TRUE(RowSays(shown[2], ports[1], "passed V3\\.26 \\d+ s")) << all;
  EXPECT_TRUE(RowSays(shown[3], ports[2], "failed: no such device")) << all;
  EXPECT_THAT(shown[4], testing::StartsWith("passed 2  failed 1  yield 67%"));
  EXPECT_THAT(shown[5], testing::StartsWith("vek720-update: there is no device \"" + ports[2] + "\""));
  EXPECT_EQ(shown[6], "Summary:");
  EXPECT_THAT(shown[9], HasSubstr("FAILED (exit status 10)"));
  EXPECT_EQ(shown[10], "EXIT:1");
}

// Ports named as /dev/serial/by-id names them, longer than the terminal is wide: the summary
// below the table cuts them and keeps how each run ended.
TEST_F(SeveralPortsTableTest, TheSummaryOfLongPortNamesFitsANarrowTerminal) {
  if (!Start(60, false, "usb-FTDI_FT232R_USB_UART_A10K3Z4Q-if00-port0-")) GTEST_SKIP() << "tmux is not installed";
  const std::vector<std::string> shown = Watch();
  const std::string all = ::testing::PrintToString(shown);
  ASSERT_EQ(shown.size(), 10u) << all;
  EXPECT_EQ(shown[5], "Summary:");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_LE(vek::cli::DisplayWidth(shown[6 + i]), 59) << "wrapped: " << all;
    EXPECT_THAT(shown[6 + i], testing::EndsWith("… updated (exit status 0)")) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, SeveralPortsTableTest, ::testing::Values(120, 60));

// One command in a tmux pane 60 columns wide, watched until it has ended: the lines that must
// fit (`mustFit`) never come wrapped, in any capture.
class NarrowTerminalTest : public CliTest {
 protected:
  static constexpr int kColumns = 60;

  bool Run(const std::string& command, const std::function<bool(const std::string&)>& mustFit) {
    const std::string program = TmuxProgram();
    if (program.empty()) return false;
    tmux_ = std::make_unique<Tmux>(program, dir + "/tmux.sock");
    const std::string shell = "XDG_CONFIG_HOME=" + dir + "/normal XDG_STATE_HOME=" + dir + "/state " + command +
                              "; echo \"EXIT:$?\"; sleep 600";
    EXPECT_EQ(tmux_->Run({"-f", "/dev/null", "new-session", "-d", "-s", "table", "-x", std::to_string(kColumns), "-y",
                          "40", shell})
                  .exitCode,
              0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      // Lines the terminal wrapped come joined: longer than the terminal is wide.
      shown = tmux_->Capture(true);
      for (const std::string& l : shown) {
        if (!mustFit(l)) continue;
        ++fitting;
        EXPECT_LE(vek::cli::DisplayWidth(l), kColumns - 1) << "wrapped or too wide: " << l;
      }
      if (!shown.empty() && shown.back().rfind("EXIT:", 0) == 0) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no end: " << ::testing::PrintToString(shown);
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  void TearDown() override {
    tmux_.reset();
    CliTest::TearDown();
  }

  std::vector<std::string> shown;  // the last capture
  int fitting = 0;                 // lines seen that had to fit, over all captures

 private:
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(NarrowTerminalTest, TheProgressBarFits) {
  SimProcess sim;
  const bool ran = Run(std::string(vek::build_paths::kUpdate) + " --yes --port " + sim.port(),
                       [](const std::string& l) { return l.rfind("[#", 0) == 0 || l.rfind("[.", 0) == 0; });
  if (!ran) GTEST_SKIP() << "tmux is not installed (tools/install-deps.sh)";
  EXPECT_GT(fitting, 0) << "no capture showed the bar: " << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.back(), "EXIT:0");
}

TEST_F(NarrowTerminalTest, TheHistoryTableDropsColumnsRatherThanWrap) {
  const std::string record = dir + "/record.jsonl";
  {
    std::ofstream out(record);
    for (const char* word : {"updated", "wrong-class-after-restart"})
      out << R"({"format":1,"start":"2026-12-17T07:24:34.123Z","port":"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z4Q-if00-port0","adapter":{"serial_number":"A10K3Z4Q"},"image":{"version":"V3.26","sha256":"0123456789abcdef"},"outcome":{"exit_status":0,"word":")"
          << word << R"("},"records_sent":1215,"repeats":0,"duration_s":38.2})" << "\n";
  }
  const bool ran = Run(std::string(vek::build_paths::kUpdate) + " --history --record " + record,
                       [](const std::string& l) { return l.rfind("EXIT:", 0) != 0; });
  if (!ran) GTEST_SKIP() << "tmux is not installed (tools/install-deps.sh)";
  const std::string all = ::testing::PrintToString(shown);
  ASSERT_EQ(shown.size(), 4u) << all;
  EXPECT_THAT(shown[0], testing::StartsWith("Start (UTC)")) << all;
  EXPECT_THAT(shown[0], HasSubstr("Outcome")) << all;
  EXPECT_THAT(shown[0], testing::Not(HasSubstr("SHA-256"))) << all;
  EXPECT_THAT(shown[1], HasSubstr("updated")) << all;
  EXPECT_EQ(shown[3], "EXIT:0");
}

}  // namespace
}  // namespace vek::test
