// The desktop program on the command line: --help and --version answer and end before any
// window, and an argument of the command-line updater's kind is named on stderr while the
// window starts all the same, with its parameters read as ever.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/option_like_arguments.h"
#include "process/build_paths.h"

// Checks the naming of option-like arguments twice: directly on the function that builds the
// messages, and on the real executable run as a child process. Program spawns that child with an
// altered environment and redirected streams; a test then waits for its end or for a text on
// stderr and reads the output files. Line gives both kinds of test the same expected wording. The
// field pid_ carries the child's state: positive while it is still to be reaped, -1 once it is
// gone or never started.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Takes the argument as it should appear, already escaped and cut, and adds no line end, so the
// result compares equal to a line split off by getline.
std::string Line(const std::string& shown) {
  return "vek720-firmware-update: \"" + shown + "\" is not a parameter; the port is given as port:NAME (see --help)";
}

TEST(OptionLikeArguments, EachIsNamedMadeVisibleAndParametersAreLeftAlone) {
  const std::string umlauts = [] {
    std::string s = "---";
    for (int i = 0; i < 60; ++i) s += "\xc3\xa4";  // a two-byte letter across the 100th byte
    return s;
  }();
  // The three dashes and 48 letters make 3 + 96 = 99 bytes; a 49th letter would fill bytes 100 and
  // 101, so the cut must fall before it.
  std::string cutUmlauts = "---";
  for (int i = 0; i < 48; ++i) cutUmlauts += "\xc3\xa4";
  // The first element of each argument list stands for the program's own name, which is why
  // "--odd-name" alone yields no line.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
  } cases[] = {
      {"--port and its value", {"gui", "--port", "/dev/ttyUSB0"}, {Line("--port")}},
      {"one dash", {"gui", "-port", "COM3"}, {Line("-port")}},
      {"with its value joined", {"gui", "--port=COM3"}, {Line("--port=COM3")}},
      {"beside parameters, in order",
       {"gui", "--yes", "port:COM3", "mf:+", "-q"},
       {Line("--yes"), Line("-q")}},
      {"parameters only", {"gui", "port:/dev/ttyUSB0", "MF:+", "f:+"}, {}},
      {"a parameter whose value begins with a dash", {"gui", "port:-weird"}, {}},
      {"a lone dash", {"gui", "-"}, {}},
      {"the program's own name is no argument", {"--odd-name"}, {}},
      {"nothing", {}, {}},
      {"control characters shown, not sent", {"gui", "--po\x1b[2J\rrt\n"}, {Line("--po\\x1b[2J\\rrt\\n")}},
      {"a bidirectional override", {"gui", "--\xe2\x80\xaetrop"}, {Line("--\\u202etrop")}},
      {"cut after 100 bytes", {"gui", "--" + std::string(300, 'x')}, {Line("--" + std::string(98, 'x') + "...")}},
      {"cut before a letter, not inside it", {"gui", umlauts}, {Line(cutUmlauts + "...")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vek::OptionLikeArgumentLines(c.arguments), c.lines);
  }
}

// The real program, started with `arguments` and `environment` changed from this process's,
// its output in files.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const std::vector<std::string>& setVariables,
          const std::set<std::string>& unsetVariables, const char* outputTo = nullptr)
      : out_(Temp("out")), err_(Temp("err")) {
    // Names to leave out of the inherited environment: those to unset, and those set anew, since
    // copying the old entry too would leave two values for one name. "VEK_GUI_TRACE=1" gives
    // "VEK_GUI_TRACE".
    std::set<std::string> drop = unsetVariables;
    for (const std::string& v : setVariables) drop.insert(v.substr(0, v.find('=')));
    std::vector<std::string> environment = setVariables;
    for (char** p = environ; *p != nullptr; ++p) {
      const std::string entry(*p);
      if (drop.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
    }
    // The pointers lead into the strings of environment, so that vector must not change again
    // before the spawn. The same holds for args and argv below.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{vek::build_paths::kGui};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // With outputTo given, out_ is never created and output() returns an empty string.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputTo != nullptr ? outputTo : out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is used as the path itself, without a search through PATH. A failed start is
    // recorded as -1, which started() reports.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    // The guard matters beyond saving a call: kill with -1 would signal every process this user
    // may signal. A child that outlived its test is killed and reaped here.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(out_);
    fs::remove(err_);
  }
  // A copy would kill the same child and remove the same files a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status, or -1 when it did not end within `limit` (or by a signal other than `signal`).
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int raw = 0;
      // WNOHANG returns 0 while the child runs, so the loop can keep watching the time limit.
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout pid_ stays set, so the destructor still ends the child.
    return -1;
  }
  // Waits until standard error holds `text`; false when the program ended or `limit` passed first.
  bool waitForError(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (error().find(text) != std::string::npos) return true;
      // The child may have written the text between the read above and its end, so the file is
      // read once more after reaping.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return error().find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void terminate() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The child is reaped by now; this keeps the destructor from signalling a process number that
    // may belong to another process.
    pid_ = -1;
  }
  std::string output() const { return Read(out_); }
  std::string error() const { return Read(err_); }

 private:
  // The process number separates test processes running side by side, the counter the files within
  // one; each Program takes two counts.
  static fs::path Temp(const char* what) {
    static int count = 0;
    return fs::temp_directory_path() /
           ("vek-gui-command-line-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + "." + what);
  }
  // Opens the file afresh on each call, so it also shows what a running child has written so far.
  static std::string Read(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
};

// QT_QPA_PLATFORM is dropped as well, because a value such as offscreen from the test environment
// would let Qt start without a display and hide a late answer.
const std::set<std::string> kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// Answered before Qt starts: without a display too, as help2man runs it on a build machine.
TEST(DesktopCommandLine, HelpAndVersionAnswerAndEnd) {
  const struct {
    std::vector<std::string> arguments;
    const char* startsWith;
  } cases[] = {
      {{"--help"}, "Usage: vek720-firmware-update [KEY:VALUE]...\n"},
      {{"-h"}, "Usage: vek720-firmware-update [KEY:VALUE]...\n"},
      {{"port:COM3", "--help"}, "Usage: vek720-firmware-update [KEY:VALUE]...\n"},
      {{"--version"}, "vek720-firmware-update " VEK_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Program program(c.arguments, {}, kNoDisplay);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait(), 0);
    const std::string out = program.output();
    // rfind from position 0 can match only at the start, so this checks the prefix alone.
    EXPECT_EQ(out.rfind(c.startsWith, 0), 0u) << out;
    EXPECT_EQ(program.error(), "");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  // The table compares only beginnings; here the whole output must match, so nothing may follow
  // the version line.
  Program version({"--version"}, {}, kNoDisplay);
  ASSERT_TRUE(version.started());
  EXPECT_EQ(version.wait(), 0);
  EXPECT_EQ(version.output(), "vek720-firmware-update " VEK_VERSION "\n");
}

TEST(DesktopCommandLine, HelpThatCannotBeWrittenEndsWithOne) {
  // Writing to /dev/full fails with "no space left", so the program has to notice the failed
  // output to end with 1.
  Program program({"--help"}, {}, kNoDisplay, "/dev/full");
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait(), 1);
}

// The window starts (the port field is filled from port:NAME), and Qt's own options, which Qt
// takes before the window reads the rest, are not named.
TEST(DesktopCommandLine, AnOptionOfTheUpdaterIsNamedAndTheWindowStarts) {
  Program program({"--port", "/dev/ttyUSB7", "-platform", "offscreen", "port:/dev/ttyVEK", "--yes"},
                  {"VEK_GUI_TRACE=1"}, {"QT_QPA_PLATFORM"});
  ASSERT_TRUE(program.started());
  // The program is ended as soon as this line appears, so the messages collected below must have
  // been written before it.
  ASSERT_TRUE(program.waitForError("vek720-firmware-update: port field [/dev/ttyVEK]\n")) << program.error();
  program.terminate();
  std::vector<std::string> named;
  std::istringstream lines(program.error());
  for (std::string line; std::getline(lines, line);)
    if (line.find("is not a parameter") != std::string::npos) named.push_back(line);
  // Equality also proves the order, and that neither -platform nor the values after the options
  // were named.
  EXPECT_EQ(named, (std::vector<std::string>{Line("--port"), Line("--yes")})) << program.error();
}

}  // namespace
