#include "sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vek::test {

namespace {

using namespace std::chrono_literals;

// Start-up of the simulator takes milliseconds; 10 s covers a loaded machine under
// sanitizers and still ends a test that would otherwise hang.
constexpr auto kStartTimeout = 10s;
// SIGTERM is served by the simulator's poll loop at once; past this it is stuck and killed.
constexpr auto kStopTimeout = 5s;
// How often the start-up and stop waits look again.
constexpr auto kPollInterval = 5ms;

constexpr const char* kReadyPrefix = "vek720-sim: serving on ";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vek-sim-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  return pattern;
}

// Spawn attributes: the child starts with no blocked signals and default actions, whatever
// the test process has set up, so that SIGTERM reaches the simulator's own handling.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;

  SpawnAttributes(const std::string& dir) {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir + "/stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Ports and files the test holds open without close-on-exec must not leak into the simulator.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

uint8_t HexPair(const std::string& text, std::size_t at) {
  return static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& extraArgs) : dir_(MakeTempDir()), port_(dir_ + "/ttyVEK") {
  std::vector<std::string> args{VEK_SIM_PATH,  "--link",       port_, "--trace", dir_ + "/trace.txt",
                                "--flash-dump", dir_ + "/flash.txt"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  {
    SpawnAttributes spawn(dir_);
    const int error = posix_spawn(&pid_, VEK_SIM_PATH, &spawn.actions, &spawn.attr, argv.data(), environ);
    if (error != 0) {
      pid_ = -1;
      std::filesystem::remove_all(dir_);
      throw std::runtime_error(std::string("posix_spawn " VEK_SIM_PATH ": ") + std::strerror(error));
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    const std::string out = ReadFile(dir_ + "/stdout.txt");
    if (const auto at = out.find(kReadyPrefix); at != std::string::npos && out.find('\n', at) != std::string::npos) return;
    if (reap(false) || std::chrono::steady_clock::now() > deadline) {
      const std::string why = "vek720-sim did not start: " + output();
      stop();
      std::filesystem::remove_all(dir_);
      throw std::runtime_error(why);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

SimProcess::~SimProcess() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void SimProcess::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      reap(true);
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool SimProcess::reap(bool wait) {
  if (pid_ < 0) return true;
  int raw = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &raw, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  if (got == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  pid_ = -1;
  return true;
}

std::vector<std::string> SimProcess::trace() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/trace.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<uint32_t, std::array<uint8_t, 64>> SimProcess::flash() {
  std::map<uint32_t, std::array<uint8_t, 64>> blocks;
  std::ifstream in(dir_ + "/flash.txt");
  for (std::string line; std::getline(in, line);) {
    // "AAAAAA " + 64 bytes as 128 digits
    if (line.size() != 7 + 128 || line[6] != ' ') throw std::runtime_error("bad flash dump line: " + line);
    std::array<uint8_t, 64> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = HexPair(line, 7 + 2 * i);
    blocks[static_cast<uint32_t>(std::stoul(line.substr(0, 6), nullptr, 16))] = block;
  }
  return blocks;
}

int SimProcess::exitStatus() {
  reap(false);
  return pid_ < 0 ? status_ : -1;
}

std::string SimProcess::output() const {
  return ReadFile(dir_ + "/stdout.txt") + ReadFile(dir_ + "/stderr.txt");
}

}  // namespace vek::test
