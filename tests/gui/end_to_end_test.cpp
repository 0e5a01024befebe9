// The real program under Xvfb, driven as a user drives it, against a simulated VEK720 on a
// pseudo-terminal: in the internal mode (report window shown, no question), focus "Update",
// press it, read the success box and, while it stands, the update record, close the box, take
// a screenshot, close the program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process/build_paths.h"
#include "support/sim_process.h"
#include "support/x_session.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using vek::test::XSession;
namespace fs = std::filesystem;

// A full update against the unpaced simulator takes seconds; sanitizer builds are slower.
constexpr auto kUpdateLimit = 300s;
// A pressed "Update" reaches the logger within milliseconds; past this the key press was lost
// (the program was still settling its window) and the user presses again.
constexpr auto kRunStartLimit = 20s;
constexpr int kPressAttempts = 2;
constexpr auto kWindowLimit = 60s;
constexpr auto kExitLimit = 30s;
constexpr auto kPollInterval = 100ms;

const std::string kCaption = "VEK720 Firmware Update v2017-10-25";
const std::string kSuccessBox = "message [" + kCaption + "] Update VEK720 V3.26 succesfully completed.";

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The desktop program with its own environment, stderr to a file; killed if still running
// when the test ends.
class GuiProcess {
 public:
  GuiProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& errFile) {
    std::vector<std::string> a{vek::build_paths::kGui};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (char** p = environ; *p != nullptr; ++p) {
      const std::string entry(*p);
      const std::string key = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& mine : env) replaced = replaced || mine.rfind(key + "=", 0) == 0;
      if (!replaced) e.push_back(entry);
    }
    for (auto& s : e) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, vek::build_paths::kGui, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~GuiProcess() {
    if (pid_ > 0 && !WaitForExit(0ms)) {
      ::kill(pid_, SIGKILL);
      WaitForExit(kExitLimit);
    }
  }
  bool started() const { return pid_ > 0; }
  // True when the program ended within the time; its status is then in status().
  bool WaitForExit(std::chrono::milliseconds limit) {
    if (pid_ < 0) return true;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST(DesktopProgram, UpdatesASimulatedLoggerAsAUserWould) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!vek::test::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";

  XSession x(1024, 768);
  vek::test::SimProcess sim;
  const fs::path home = fs::path(sim.dir()) / "gui";
  fs::create_directories(home / "config" / "Pelmarine");
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(home / "config" / "Pelmarine" / "Vek.conf") << "[General]\nintern=9173\n";
  const fs::path errFile = home / "stderr.txt";

  GuiProcess gui({"port:" + sim.port()},
                 {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (home / "config").string(),
                  "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "XDG_STATE_HOME=" + (home / "state").string(),
                  "VEK_GUI_TRACE=1"},
                 errFile);
  ASSERT_TRUE(gui.started());

  const std::string mainName = "^" + kCaption + "$";
  const auto main = x.WaitForWindows(mainName, 1, kWindowLimit);
  ASSERT_EQ(main.size(), 1u) << ReadAll(errFile);
  const auto report = x.WaitForWindows("^Report", 1, kWindowLimit);
  ASSERT_EQ(report.size(), 1u) << "the internal mode shows the report window";

  // The port field has the focus; Tab goes on to "Update", the space bar presses it.
  bool started = false;
  for (int attempt = 0; attempt < kPressAttempts && !started; ++attempt) {
    ASSERT_TRUE(x.Run("xdotool windowfocus --sync " + main[0] + " key --delay 100 Tab space"));
    const auto startUntil = std::chrono::steady_clock::now() + kRunStartLimit;
    while (!(started = !sim.trace().empty()) && std::chrono::steady_clock::now() < startUntil)
      std::this_thread::sleep_for(kPollInterval);
  }
  ASSERT_TRUE(started) << "no run started; focus on " << x.Run("xdotool getwindowfocus getwindowname").value_or("?")
                       << ReadAll(errFile);

  const auto until = std::chrono::steady_clock::now() + kUpdateLimit;
  while (ReadAll(errFile).find(kSuccessBox) == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(kPollInterval);
  const std::string err = ReadAll(errFile);
  ASSERT_NE(err.find(kSuccessBox), std::string::npos) << err;
  EXPECT_EQ(err.find("confirm"), std::string::npos) << "the internal mode asks nothing: " << err;

  // The box is titled with the application title, as the main window is. Return presses OK.
  const auto withBox = x.WaitForWindows(mainName, 2, kWindowLimit);
  ASSERT_EQ(withBox.size(), 2u);
  // The run's entry is written before the box, which may stand for long.
  const fs::path record = home / "state" / "vek720" / "updates.jsonl";
  const std::string entry = ReadAll(record);
  ASSERT_EQ(std::count(entry.begin(), entry.end(), '\n'), 1) << "one entry while the box stands: " << entry;
  EXPECT_NE(entry.find("\"exit_status\":0"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\"word\":\"updated\""), std::string::npos) << entry;
  const std::string box = withBox[0] == main[0] ? withBox[1] : withBox[0];
  ASSERT_TRUE(x.Run("xdotool windowfocus --sync " + box + " key Return"));
  ASSERT_EQ(x.WaitForWindows(mainName, 1, kWindowLimit).size(), 1u) << "the box closed";
  EXPECT_EQ(ReadAll(record), entry) << "closing the box writes nothing more";

  // The main window with the report window docked under it.
  const auto m = x.WindowGeometry(main[0]);
  const auto r = x.WindowGeometry(report[0]);
  ASSERT_TRUE(m && r);
  EXPECT_EQ(r->x, m->x);
  EXPECT_EQ(r->y, m->y + m->height);
  const fs::path shot = fs::path(vek::build_paths::kGuiArtifactDir) / "main_window_after_update.png";
  fs::create_directories(shot.parent_path());
  fs::remove(shot);
  const std::string crop = std::to_string(std::max(m->width, r->width)) + "x" + std::to_string(r->y + r->height - m->y) +
                           "+" + std::to_string(m->x) + "+" + std::to_string(m->y);
  ASSERT_TRUE(x.Run("import -window root -crop " + crop + " +repage " + shot.string()));
  EXPECT_GT(fs::file_size(shot), 4000u) << "a screenshot with the windows in it";

  // Idle again, the focus back on "Update": Tab reaches "Close", which ends the program.
  bool ended = false;
  for (int attempt = 0; attempt < kPressAttempts && !ended; ++attempt) {
    x.Run("xdotool windowfocus --sync " + main[0] + " key --delay 100 Tab space");  // fails once it is gone
    ended = gui.WaitForExit(kExitLimit);
  }
  ASSERT_TRUE(ended) << ReadAll(errFile);
  EXPECT_EQ(gui.status(), 0) << ReadAll(errFile);

  sim.stop();
  EXPECT_EQ(sim.flash().size(), 1216u) << "the logger holds the whole new image";
}

}  // namespace
