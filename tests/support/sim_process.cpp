/*
 * Starts the simulator as a child process and exchanges everything with it through files in one
 * temporary directory, apart from the signals that stop it. The constructor polls the captured
 * stdout until the ready line is there, so a finished object has a simulator that reported itself
 * serving. The reading methods open their file afresh on each call, and the directory goes with
 * the object, so results must be read before it is destroyed.
 */
#include "sim_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "process/build_paths.h"
#include "process/files.h"

namespace vek::test {

using process::ReadFile;

namespace {

using namespace std::chrono_literals;

// Start-up of the simulator takes milliseconds; 10 s covers a loaded machine under
// sanitizers and still ends a test that would otherwise hang.
constexpr auto kStartTimeout = 10s;
// SIGTERM is served by the simulator's poll loop at once; past this it is stuck and killed.
constexpr auto kStopTimeout = 5s;
// How often the start-up wait looks again.
constexpr auto kPollInterval = 5ms;

// Start-up is recognised by this text alone: if the simulator words it differently, the
// constructor waits out kStartTimeout and throws.
constexpr const char* kReadyPrefix = "vek720-sim: serving on ";

uint8_t HexPair(const std::string& text, std::size_t at) {
  return static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
}

}  // namespace

// port_ is built from dir_, so dir_ must stay declared before it in the class.
SimProcess::SimProcess(const std::vector<std::string>& extraArgs)
    : dir_(process::MakeTempDir(std::filesystem::temp_directory_path().string(), "vek-sim-")), port_(dir_ + "/ttyVEK") {
  std::vector<std::string> args{vek::build_paths::kSim,  "--link",       port_, "--trace", dir_ + "/trace.txt",
                                "--flash-dump", dir_ + "/flash.txt"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  try {
    child_ = std::make_unique<process::Child>(args, dir_ + "/stdout.txt", dir_ + "/stderr.txt");
  } catch (...) {
    // A constructor that throws gets no destructor call, so each failing path removes the
    // directory itself.
    std::filesystem::remove_all(dir_);
    throw;
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    const std::string out = ReadFile(dir_ + "/stdout.txt");
    // The newline is required too, because the file can be read while the line is still half
    // written.
    if (const auto at = out.find(kReadyPrefix); at != std::string::npos && out.find('\n', at) != std::string::npos) return;
    if (!child_->running() || std::chrono::steady_clock::now() > deadline) {
      // Taken before the directory is removed, since output() reads its files.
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

void SimProcess::stop() { child_->stop(kStopTimeout); }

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
    // Byte 0 is the digits at 7 and 8, byte 63 those at 133 and 134, the end of the 135
    // characters.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = HexPair(line, 7 + 2 * i);
    blocks[static_cast<uint32_t>(std::stoul(line.substr(0, 6), nullptr, 16))] = block;
  }
  return blocks;
}

int SimProcess::exitStatus() { return child_->running() ? -1 : child_->end().shellStatus(); }

std::string SimProcess::output() const {
  return ReadFile(dir_ + "/stdout.txt") + ReadFile(dir_ + "/stderr.txt");
}

}  // namespace vek::test
