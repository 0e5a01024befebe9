// The desktop program without a display: one line naming what is missing and the program to
// use instead, exit status 2, before Qt is started (Qt itself would abort, 134).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/display_presence.h"
#include "process/build_paths.h"

// Checks the missing-display message at two levels. The first test calls NoDisplayMessage directly
// with made-up arguments and a lookup over a map, so the real environment plays no part. The
// second spawns the built program with the display settings removed and reads its exit status and
// stderr. Both compare against kNoDisplay, so the wording must match there to the letter.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kNoDisplay =
    "vek720-firmware-update: no display (DISPLAY and WAYLAND_DISPLAY unset); vek720-update is the command-line updater";

// One platform in the list that needs no display is enough for silence: "xcb;minimal" expects no
// message, "wayland;xcb" expects one. A -platform argument outranks QT_QPA_PLATFORM.
TEST(NoDisplay, SaidOnlyWhenQtWouldNeedADisplayAndHasNone) {
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    bool said;
    std::vector<std::string> arguments = {};
  } cases[] = {
      {"nothing set", {}, true},
      {"both set empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
      {"X11", {{"DISPLAY", ":0"}}, false},
      {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {"xcb named, no display", {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {"wayland then xcb, no display", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, true},
      {"wayland-egl with options, no display", {{"QT_QPA_PLATFORM", "wayland-egl:opt=1"}}, true},
      {"empty platform, no display", {{"QT_QPA_PLATFORM", ""}}, true},
      {"offscreen (the window suites)", {{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {"offscreen with options", {{"QT_QPA_PLATFORM", "offscreen:fontengine=freetype"}}, false},
      {"xcb falling back to minimal", {{"QT_QPA_PLATFORM", "xcb;minimal"}}, false},
      {"vnc", {{"QT_QPA_PLATFORM", "vnc"}}, false},
      {"xcb with a display (the end-to-end test)", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":99"}}, false},
      {"-platform offscreen", {}, false, {"-platform", "offscreen"}},
      {"--platform offscreen after a parameter", {}, false, {"port:/dev/ttyUSB0", "--platform", "offscreen"}},
      {"-platform xcb over QT_QPA_PLATFORM=offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true, {"-platform", "xcb"}},
      {"-display given", {}, false, {"-display", ":0"}},
      {"-platform without its name", {}, true, {"-platform"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Answers as getenv does: nullptr for an unset name, "" for one set empty, so the first two
    // rows differ. The pointer stays valid because the case's map outlives the call.
    const auto message = vek::NoDisplayMessage(c.arguments, [&](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(message.has_value(), c.said);
    // EXPECT_EQ does not end the test, so an absent message must not be dereferenced here.
    if (message) {
      EXPECT_EQ(*message, kNoDisplay);
    }
  }
}

TEST(NoDisplay, TheProgramSaysSoAndEndsWithTwo) {
  std::vector<std::string> environment;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string entry(*p);
    const std::string key = entry.substr(0, entry.find('='));
    // QT_QPA_PLATFORM goes too: an inherited "offscreen" would suppress the message.
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "QT_QPA_PLATFORM") environment.push_back(entry);
  }
  std::vector<char*> envp;
  // The pointers refer into the strings of environment, which must not grow or change from here
  // until the spawn.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = vek::build_paths::kGui;
  char* argv[] = {program.data(), nullptr};

  const fs::path errFile = fs::temp_directory_path() / ("vek-no-display-" + std::to_string(::getpid()) + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  // Released before the assertion, which would return early on a failed spawn.
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int raw = 0;
  // Once the child has ended, its stderr file is complete and can be read.
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  std::stringstream err;
  err << std::ifstream(errFile).rdbuf();
  fs::remove(errFile);
  // An exit status exists only after a normal end.
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw) << ": " << err.str();
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  // Compares the whole output, so any extra line on stderr fails too.
  EXPECT_EQ(err.str(), kNoDisplay + "\n");
}

}  // namespace
