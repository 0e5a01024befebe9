// A run of vek720-update in process, with workers that only post what a script says: a stop
// request (SIGINT) raised at the exact moment a run starts must end the update, never be
// wiped out by the start of the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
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

namespace vek::cli {
namespace {

using Outcome = std::pair<int32_t, int32_t>;  // the final notification of one run

// Each run ends with the next outcome of the script, or cancelled when a stop was asked for
// before it began, as a real worker that tests CancelRequested before its first exchange.
struct Script {
  std::vector<Outcome> outcomes;
  size_t runs = 0;
};
Script g_script;

TCommThread* ScriptedWorker(NotificationTarget* target, int32_t, const std::string&) {
  const Outcome outcome = CancelRequested.load() ? Outcome{note::kError, err::kCancelled}
                                                 : g_script.outcomes.at(g_script.runs);
  ++g_script.runs;
  target->post(outcome.first, outcome.second);
  return nullptr;  // the marker only; no worker is left running
}

// A report stream that raises SIGINT while the n-th start line is written: inside the start
// of that run, after everything before it has decided what to do.
struct SignalAtStartLine {
  int raiseAt = 0;
  int seen = 0;

  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<SignalAtStartLine*>(cookie);
    const std::string_view text(data, size);
    for (size_t at = text.find("Start at serial port"); at != std::string_view::npos;
         at = text.find("Start at serial port", at + 1)) {
      if (++self->seen == self->raiseAt) raise(SIGINT);
    }
    return static_cast<ssize_t>(size);
  }
};

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigaction(SIGINT, nullptr, &savedInt_);
    sigaction(SIGTERM, nullptr, &savedTerm_);
    ResetRunOptions();
    SelectedImage = -1;
    savedClass_ = CommThreadClass;
    CommThreadClass = &ScriptedWorker;
  }
  void TearDown() override {
    CommThreadClass = savedClass_;
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
    ResetRunOptions();
  }

  struct sigaction savedInt_ {};
  struct sigaction savedTerm_ {};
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
    g_script = Script{c.outcomes, 0};
    InstallStopHandlers();
    SignalAtStartLine signal{c.raiseAt, 0};
    std::FILE* report = fopencookie(&signal, "w", {nullptr, &SignalAtStartLine::Write, nullptr, nullptr});
    ASSERT_NE(report, nullptr);
    ReportOutput out(report, OutputStyle::Plain, "", report);
    const int status = RunUpdate(RunSettings{"scripted", false, 10}, out);
    std::fclose(report);
    EXPECT_EQ(signal.seen, static_cast<int>(c.runs)) << "start lines";
    EXPECT_EQ(g_script.runs, c.runs);
    EXPECT_EQ(status, err::kCancelled);
  }
}

}  // namespace
}  // namespace vek::cli
