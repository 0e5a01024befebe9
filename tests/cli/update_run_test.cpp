// A run of vek720-update in process, with workers that only post what a script says (and the
// real worker on a pulled adapter): a stop request (SIGINT) raised at the exact moment a run
// starts, or while a run that is to be repeated ends, must end the update, never be wiped
// out or outrun by the next run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/update_run.h"
#include "firmware/catalogue.h"
#include "link/comm_thread.h"
#include "link/evek.h"
#include "link/notification.h"
#include "link/run_options.h"
#include "link/serial_port.h"
#include "ports/port_open_hint.h"

namespace vek::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Outcome = std::pair<int32_t, int32_t>;  // the final notification of one run

// Each run ends with the next outcome of the script, or cancelled when a stop was asked for
// before it began, as the real worker, which tests CancelRequested before it opens the port.
// `portGone` scripts a worker that would not look: every run after the first ends "port not
// ready" whatever the flag, so that only the runner's own look before a repeat keeps the cancel.
struct Script {
  std::vector<Outcome> outcomes;
  size_t runs = 0;
  bool portGone = false;
};
Script g_script;

TCommThread* ScriptedWorker(NotificationTarget* target, int32_t, const std::string&) {
  const bool flagSeen = !(g_script.portGone && g_script.runs > 0);
  const Outcome outcome = g_script.portGone && g_script.runs > 0 ? Outcome{note::kError, err::kPortNotReady}
                          : CancelRequested.load() && flagSeen   ? Outcome{note::kError, err::kCancelled}
                                                                 : g_script.outcomes.at(g_script.runs);
  ++g_script.runs;
  target->post(outcome.first, outcome.second);
  return nullptr;  // the marker only; no worker is left running
}

// The real worker, on a port whose adapter was pulled: every open fails. Counts the opens.
class PulledAdapterWorker : public TCommThread {
 public:
  using TCommThread::TCommThread;
  static inline std::atomic<int> opens{0};

 protected:
  std::unique_ptr<SerialPort> OpenPort(const std::string&, uint32_t) override {
    ++opens;
    return nullptr;
  }
};

// The first run as the script says, every later one by the real worker.
TCommThread* ScriptedThenPulledAdapter(NotificationTarget* target, int32_t cmd, const std::string& port) {
  if (g_script.runs == 0) return ScriptedWorker(target, cmd, port);
  ++g_script.runs;
  return CreateCommThread<PulledAdapterWorker>(target, cmd, port);
}

// A report stream that raises SIGINT while the n-th line holding `marker` is written: for a
// start line, inside the start of that run, after everything before it has decided what to
// do; for the final line of a run, before the pause and the repeat that follow it. It keeps
// what was written, and counts the start lines.
struct SignalAtLine {
  std::string marker;
  int raiseAt = 0;
  int seen = 0;
  int starts = 0;
  std::string written;

  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<SignalAtLine*>(cookie);
    const std::string_view text(data, size);
    self->written.append(text);
    for (size_t at = text.find(self->marker); at != std::string_view::npos; at = text.find(self->marker, at + 1))
      if (++self->seen == self->raiseAt) raise(SIGINT);
    for (size_t at = text.find("Start at serial port"); at != std::string_view::npos;
         at = text.find("Start at serial port", at + 1))
      ++self->starts;
    return static_cast<ssize_t>(size);
  }

  int Run() {
    InstallStopHandlers();
    std::FILE* report = fopencookie(this, "w", {nullptr, &SignalAtLine::Write, nullptr, nullptr});
    if (report == nullptr) return -1;
    ReportOutput out(report, OutputStyle::Plain, "", report);
    const int status = RunUpdate(RunSettings{"scripted", false, 10, {}, {}}, out);
    std::fclose(report);
    return status;
  }
};

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    // A test runner started with SIGINT ignored must not make the raised stops vanish.
    signal(SIGINT, SIG_DFL);
    ResetRunOptions();
    SelectedImage = -1;
    savedClass_ = CommThreadClass;
    CommThreadClass = &ScriptedWorker;
  }
  void TearDown() override {
    CommThreadClass = savedClass_;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    ResetRunOptions();
  }

  // What InstallStopHandlers changes.
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction saved_[std::size(kSignals)] {};
  TCommThreadClass savedClass_ = nullptr;
};

TEST_F(UpdateRunTest, AStopAtTheStartOfARunIsNeverLost) {
  const struct {
    const char* what;
    std::vector<Outcome> outcomes;
    int raiseAt;
    size_t runs;
  } cases[] = {
      {"as the first run starts", {{note::kSuccess, 0}}, 1, 1},
      {"as the repeat after an echo mismatch starts", {{note::kError, err::kEchoMismatch}, {note::kSuccess, 0}}, 2, 2},
      {"as the repeat after lost contact starts", {{note::kCommunicationRepeat, 0}, {note::kSuccess, 0}}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunOptions();
    g_script = Script{c.outcomes, 0, false};
    SignalAtLine signal{"Start at serial port", c.raiseAt, 0, 0, {}};
    EXPECT_EQ(signal.Run(), err::kCancelled);
    EXPECT_EQ(signal.starts, static_cast<int>(c.runs)) << "start lines";
    EXPECT_EQ(g_script.runs, c.runs);
  }
}

// Ctrl-C while a run that will be repeated reports its end, before the pause: no new attempt
// may start, or a pulled adapter would turn the cancel into "port not ready".
TEST_F(UpdateRunTest, AStopBeforeARepeatStartsNoOtherRun) {
  const struct {
    const char* what;
    Outcome first;
    const char* finalLine;
  } cases[] = {
      {"after lost contact", {note::kCommunicationRepeat, 0}, "Repeat update because communication error!"},
      {"after an echo mismatch", {note::kError, err::kEchoMismatch}, "Repeat because programming error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunOptions();
    g_script = Script{{c.first}, 0, true};
    SignalAtLine signal{c.finalLine, 1, 0, 0, {}};
    EXPECT_EQ(signal.Run(), err::kCancelled) << signal.written;
    EXPECT_EQ(g_script.runs, 1u) << signal.written;
    EXPECT_EQ(signal.starts, 1);
    EXPECT_THAT(signal.written, ::testing::EndsWith("-> Process cancelled!\n"));
  }
}

// Ctrl-C after the runner's look at the flag before a repeat, as the repeat starts: the worker
// itself must see the stop before it opens the port, or the pulled adapter turns the cancel
// into "port not ready".
TEST_F(UpdateRunTest, AStopAsARepeatStartsOpensNoPort) {
  const struct {
    const char* what;
    Outcome first;
  } cases[] = {
      {"after lost contact", {note::kCommunicationRepeat, 0}},
      {"after an echo mismatch", {note::kError, err::kEchoMismatch}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunOptions();
    CommThreadClass = &ScriptedThenPulledAdapter;
    PulledAdapterWorker::opens = 0;
    g_script = Script{{c.first}, 0, false};
    SignalAtLine signal{"Start at serial port", 2, 0, 0, {}};
    EXPECT_EQ(signal.Run(), err::kCancelled) << signal.written;
    EXPECT_EQ(g_script.runs, 2u);
    EXPECT_EQ(PulledAdapterWorker::opens, 0);
    EXPECT_THAT(signal.written, ::testing::EndsWith("-> Process cancelled!\n"));
  }
}

// Every open refused for want of permission, as on a node udev has not yet given its group.
std::atomic<int> g_deniedOpens{0};
TCommThread* DeniedWorker(NotificationTarget* target, int32_t, const std::string&) {
  ++g_deniedOpens;
  target->portOpenFailed({PortOpenCause::PermissionDenied, EACCES, "cannot open: Permission denied"});
  target->post(note::kError, err::kPortNotReady);
  return nullptr;
}

// What a run writes, report lines and hint lines alike, into memory.
struct CapturedRun {
  std::string written;
  int status = -1;

  void Run(const std::string& port, OutputStyle style = OutputStyle::Plain) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* report = open_memstream(&buffer, &size);
    ASSERT_NE(report, nullptr);
    ReportOutput out(report, style, "", report);
    status = RunUpdate(RunSettings{port, false, 10, {}, {}}, out);
    std::fclose(report);
    written.assign(buffer, size);
    std::free(buffer);
  }
};

// A node just made is refused once more after the settle time, then the permission hint is
// given; an old node's refusal is told at once.
TEST_F(UpdateRunTest, APermissionRefusalOfANewDeviceIsTriedAgainBeforeItsHint) {
  const std::string node = ::testing::TempDir() + "vek-new-node";
  std::ofstream(node) << "";
  CommThreadClass = &DeniedWorker;

  g_deniedOpens = 0;
  CapturedRun fresh;
  const auto start = std::chrono::steady_clock::now();
  fresh.Run(node);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(fresh.status, err::kPortNotReady) << fresh.written;
  EXPECT_EQ(g_deniedOpens, 2) << fresh.written;
  EXPECT_THAT(fresh.written, HasSubstr("udev may not yet have given it its group"));
  EXPECT_THAT(fresh.written, HasSubstr("no permission to open"));
  EXPECT_LT(took, 10 * kUdevSettleTime) << "bounded";

  const timespec hourAgo{::time(nullptr) - 3600, 0};
  const timespec times[] = {hourAgo, hourAgo};
  ASSERT_EQ(::utimensat(AT_FDCWD, node.c_str(), times, 0), 0);
  g_deniedOpens = 0;
  CapturedRun old;
  old.Run(node);
  EXPECT_EQ(old.status, err::kPortNotReady);
  EXPECT_EQ(g_deniedOpens, 1) << old.written;
  EXPECT_THAT(old.written, Not(HasSubstr("udev")));
  EXPECT_THAT(old.written, HasSubstr("no permission to open"));
  std::remove(node.c_str());
}

// An adapter name that picks no port starts no worker: the run ends as for a missing device,
// saying what it looked for.
TEST_F(UpdateRunTest, AnAdapterNameThatPicksNoPortEndsAsAMissingDevice) {
  g_script = Script{{{note::kSuccess, 0}}, 0, false};
  CapturedRun run;
  run.Run("serial:VEK-NO-SUCH-ADAPTER", OutputStyle::Json);
  EXPECT_EQ(run.status, err::kPortNotReady) << run.written;
  EXPECT_EQ(g_script.runs, 0u) << "no worker for a port that is not there";
  EXPECT_THAT(run.written, HasSubstr("\"cause\":\"no-such-device\""));
  EXPECT_THAT(run.written, HasSubstr("the adapter with the serial number \"VEK-NO-SUCH-ADAPTER\" is not plugged in"));
}

// --quiet on a terminal: no bar, no line of an attempt that was repeated, only the run's last
// line, and the hint of that line after it (out and err share one stream here, in order).
TEST(ReportOutputTest, QuietLeavesOnlyTheRunsFinalLineAndItsHintAfterIt) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* report = open_memstream(&buffer, &size);
  ASSERT_NE(report, nullptr);
  {
    ReportOutput out(report, OutputStyle::Terminal, "", report);
    out.SetQuiet(true);
    const auto at = std::chrono::system_clock::now();
    out.Line("Start at serial port \"P\"", at);
    out.SetRecordTotal(100);
    out.Notification(note::kUpdateStart, 0, "Update VEK720 V3.26 BL3.0", at);
    out.Notification(note::kProgress, 40, "Progress 40%", at);
    out.Notification(note::kCommunicationRepeat, 0, "Repeat update because communication error!", at);
    out.AttemptEnded();
    out.Line("Start at serial port \"P\"", at);
    out.Notification(note::kError, err::kPortNotReady, "Aborted because serial port \"P\" is not ready!", at,
                     FailureHint{"no-such-device", "there is no device \"P\""});
    const FailureHint left{"in-bootloader", "the logger waits in its bootloader: run the update again"};
    out.RunEnded(&left);
  }
  std::fclose(report);
  const std::string written(buffer, size);
  std::free(buffer);
  EXPECT_EQ(written.substr(std::min<size_t>(written.size(), 8)),
            " -> Aborted because serial port \"P\" is not ready!\n"
            "vek720-update: there is no device \"P\"\n"
            "vek720-update: the logger waits in its bootloader: run the update again\n");
}

}  // namespace
}  // namespace vek::cli
