// The simulator as a program: through its pty, with plain termios on the host side.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_util.h"
#include "support/sim_process.h"

namespace vek::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the unplugged device may take to come back before the test gives up.
constexpr auto kReplugTimeout = 5s;

// The host's end, opened the way a serial program opens a port.
class HostPort {
 public:
  // A failed open leaves fd_ negative, which the tests check through isOpen() before they send.
  // Raw mode is needed because a cooked terminal would hold input back until a newline, echo it
  // and translate characters.
  explicit HostPort(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~HostPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool isOpen() const { return fd_ >= 0; }

  bool send(const std::vector<uint8_t>& bytes) {
    // A short write counts as a failure, since the rest of the message is not sent later.
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  bool send(const std::string& line) { return send(testing::Bytes(line)); }

  // Up to n bytes within the time-out; stops early when the device hangs up.
  std::string receive(std::size_t n, std::chrono::milliseconds timeout = testing::kAnswerTimeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < n && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The cast above drops fractions of a millisecond, so 1 is added: with 0.4 ms left poll
      // would otherwise get 0 and the loop would spin. On a time-out or an interrupted poll the
      // loop goes round and checks the deadline again.
      if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buffer[256];
      // Never takes more than was asked for, so later bytes stay in the terminal for the next
      // call.
      const ssize_t r = read(fd_, buffer, std::min(sizeof buffer, n - got.size()));
      // poll reports a hang-up even though only POLLIN was requested, and read then gives 0 or an
      // error. What arrived before it is still returned, and hungUp_ stays set from then on.
      if (r <= 0) {
        hungUp_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }
  bool hungUp() const { return hungUp_; }

 private:
  int fd_;
  bool hungUp_ = false;
};

TEST(SimProcess, AnswersIdentifyThroughItsPty) {
  test::SimProcess sim;
  HostPort port(sim.port());
  ASSERT_TRUE(port.isOpen()) << sim.output();
  ASSERT_TRUE(port.send(testing::kIdentify));
  EXPECT_EQ(port.receive(8), testing::kIdentifyAnswer);

  sim.stop();
  EXPECT_EQ(sim.exitStatus(), 0) << sim.output();
  // The path is a symbolic link, so is_symlink is asked and not exists, which would follow it and
  // also be false for a link left dangling.
  EXPECT_FALSE(std::filesystem::is_symlink(sim.port())) << "the link outlived the simulator";
}

TEST(SimProcess, WritesTraceAndFlashDump) {
  test::SimProcess sim({"--mode", "bootloader", "--bootloader", "BL2", "--platform", "0x0F", "--update-class", "26133"});
  HostPort port(sim.port());
  ASSERT_TRUE(port.isOpen()) << sim.output();
  ASSERT_TRUE(port.send(":0100000531C9"));
  EXPECT_EQ(port.receive(13), ":0100000000FF");
  const std::string data = testing::DataLine(0x0200, 0x10);
  ASSERT_TRUE(port.send(data));
  EXPECT_EQ(port.receive(data.size()), data);

  // Stopped before the files are read, so that the trace and the dump are complete.
  sim.stop();
  EXPECT_EQ(sim.exitStatus(), 0) << sim.output();
  const std::vector<std::string> expected{
      "rx record :0100000531C9", "erase", "tx record :0100000000FF", "rx record " + data, "tx record " + data,
  };
  // The comparison is exact: a line too many or out of order fails as well.
  EXPECT_EQ(sim.trace(), expected);

  const auto flash = sim.flash();
  // Two blocks show up: the one at 0x1800, which the erase left alone, and the one just written.
  ASSERT_EQ(flash.size(), 2u);
  ASSERT_EQ(flash.count(0x1800), 1u);
  // 26133 is 0x6615, stored low byte first as 0x15, 0x66; the byte after it is still erased.
  EXPECT_EQ(flash.at(0x1800)[0], 0x15);
  EXPECT_EQ(flash.at(0x1800)[1], 0x66);
  EXPECT_EQ(flash.at(0x1800)[2], 0xFF);
  // Block 0x0200 * 64 is address 0x8000. The data counts up from 0x10, so its last byte is 0x10 +
  // 63 = 0x4F.
  ASSERT_EQ(flash.count(0x8000), 1u);
  EXPECT_EQ(flash.at(0x8000)[0], 0x10);
  EXPECT_EQ(flash.at(0x8000)[63], 0x4F);
}

TEST(SimProcess, PacesAnswersLikeTheLine) {
  test::SimProcess sim({"--baud", "9600"});
  HostPort port(sim.port());
  ASSERT_TRUE(port.isOpen()) << sim.output();
  // Read before the send, so that the time of the request on the line is measured along with that
  // of the answer.
  const auto sent = Clock::now();
  ASSERT_TRUE(port.send(testing::kIdentify));
  EXPECT_EQ(port.receive(8), testing::kIdentifyAnswer);
  // 8 bytes each way at 1.04 ms per byte: at least 16.7 ms.
  EXPECT_GE(Clock::now() - sent, 15ms);
}

TEST(SimProcess, AFrameSplitOverTwoWritesIsAnsweredOnceAfterItsLastByte) {
  // Its bytes are handed to the logger together once its last one has crossed the line: the
  // first part must wait for the second, and the answer still take its own line time.
  test::SimProcess sim({"--baud", "9600"});
  HostPort port(sim.port());
  ASSERT_TRUE(port.isOpen()) << sim.output();
  const std::vector<uint8_t> first(testing::kIdentify.begin(), testing::kIdentify.begin() + 3);
  const std::vector<uint8_t> rest(testing::kIdentify.begin() + 3, testing::kIdentify.end());
  ASSERT_TRUE(port.send(first));
  std::this_thread::sleep_for(20ms);  // well inside the idle gap: still one frame
  const auto sent = Clock::now();
  ASSERT_TRUE(port.send(rest));
  EXPECT_EQ(port.receive(2 * testing::kIdentifyAnswer.size(), 500ms), testing::kIdentifyAnswer);
  // 5 bytes in and 8 out at 1.04 ms per byte: at least 13.5 ms after the second write.
  EXPECT_GE(Clock::now() - sent, 13ms);
  const auto trace = sim.trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "rx frame 81 00 00 00 00 00 00 AA"), 1);
}

TEST(SimProcess, APowerCutAtARecordCharacterLosesTheRestOfTheLine) {
  test::SimProcess sim({"--mode", "bootloader", "--bootloader", "BL2", "--platform", "0x0F", "--update-class", "26133",
                        "--baud", "115200", "--power-cut", "record-byte:1:40", "--boot-ms", "300"});
  HostPort port(sim.port());
  ASSERT_TRUE(port.isOpen()) << sim.output();
  ASSERT_TRUE(port.send(":0100000531C9"));
  EXPECT_EQ(port.receive(13), ":0100000000FF");
  const std::string data = testing::DataLine(0x0200, 0x10);
  ASSERT_TRUE(port.send(data));
  EXPECT_EQ(port.receive(data.size(), 200ms), "") << "echoed a record whose power went at its 40th character";
  std::this_thread::sleep_for(400ms);  // the boot
  ASSERT_TRUE(port.send(data));
  EXPECT_EQ(port.receive(data.size()), data) << "the retry after the boot";

  sim.stop();
  const auto trace = sim.trace();
  const auto cut = std::find(trace.begin(), trace.end(), "power cut record-byte:1:40");
  ASSERT_NE(cut, trace.end());
  EXPECT_EQ(std::count(trace.begin(), cut, "rx record " + data), 0) << "the cut line was taken whole";
  EXPECT_EQ(std::count(cut, trace.end(), "rx record " + data), 1);
  const auto flash = sim.flash();
  ASSERT_EQ(flash.count(0x8000), 1u);
  EXPECT_EQ(flash.at(0x8000)[0], 0x10);
}

// The simulator's process, found by the directory its arguments name (each test has its own).
std::optional<std::string> ProcFileOf(const test::SimProcess& sim, const std::string& file) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (args.find(sim.dir()) == std::string::npos || args.find("vek720-sim") == std::string::npos) continue;
    std::ifstream in(entry.path() / file);
    std::string value;
    if (in >> value) return value;
  }
  return std::nullopt;
}

TEST(SimProcess, SleepsWithTheLeastTimerSlack) {
  // The default slack (50 us) would make each paced wake late by most of a byte at 115200.
  test::SimProcess sim;
  const auto slack = ProcFileOf(sim, "timerslack_ns");
  if (!slack) GTEST_SKIP() << "this kernel does not show a process's timer slack";
  EXPECT_EQ(*slack, "1");
}

TEST(SimProcess, UnplugHangsUpTheHostAndComesBackAtTheSamePath) {
  test::SimProcess sim({"--fault", "unplug@frame:1", "--replug-ms", "200"});
  {
    // The inner block closes this descriptor before the path is opened again; the hung-up one
    // would not come back to life.
    HostPort port(sim.port());
    ASSERT_TRUE(port.isOpen()) << sim.output();
    ASSERT_TRUE(port.send(testing::kIdentify));
    // Empty because of the hang-up, not the time-out, which the next line tells apart.
    EXPECT_EQ(port.receive(8), "");
    EXPECT_TRUE(port.hungUp());
  }
  const auto deadline = Clock::now() + kReplugTimeout;
  while (!std::filesystem::exists(sim.port()) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);

  HostPort again(sim.port());
  ASSERT_TRUE(again.isOpen()) << sim.output();
  // This is a later frame than the one the fault names, so it is answered.
  ASSERT_TRUE(again.send(testing::kIdentify));
  EXPECT_EQ(again.receive(8), testing::kIdentifyAnswer);
  const auto trace = sim.trace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[1], "fault unplug frame 1");
  EXPECT_EQ(trace[2], "unplug");
}

TEST(SimProcess, PowerCutSilencesTheLoggerForItsBootAndKeepsThePty) {
  // The first identify's answer is held back (delay) and so still on its way out when the
  // second identify cuts the power: only the second one's answer reaches the host. The boot
  // is long and the waits inside it loose, so that a simulator slowed by a sanitizer and a
  // busy machine still answers within them.
  constexpr auto kBoot = 6000ms;
  test::SimProcess sim({"--fault", "delay@frame:1", "--power-cut", "after-identify:2", "--boot-ms",
                        std::to_string(kBoot.count())});
  HostPort port(sim.port());
  ASSERT_TRUE(port.isOpen()) << sim.output();
  const auto cut = Clock::now();
  // Both in one write, so that the simulator reads them together, as the delay expects.
  std::vector<uint8_t> twice = testing::kIdentify;
  twice.insert(twice.end(), testing::kIdentify.begin(), testing::kIdentify.end());
  ASSERT_TRUE(port.send(twice));
  const auto traced = [&sim] {
    std::string text;
    for (const auto& line : sim.trace()) text += "\n  " + line;
    return text;
  };
  EXPECT_EQ(port.receive(16, 3000ms), testing::kIdentifyAnswer) << "the simulator's trace:" << traced();

  ASSERT_TRUE(port.send(testing::kIdentify));
  EXPECT_EQ(port.receive(8, 100ms), "") << "answered while booting";
  EXPECT_FALSE(port.hungUp()) << "a power cut is no unplug";
  std::this_thread::sleep_until(cut + kBoot + 500ms);
  ASSERT_TRUE(port.send(testing::kIdentify));
  EXPECT_EQ(port.receive(8), testing::kIdentifyAnswer);

  const auto trace = sim.trace();
  const auto at = std::find(trace.begin(), trace.end(), "power cut after-identify:2");
  ASSERT_NE(at, trace.end());
  ASSERT_GE(trace.end() - at, 3);
  EXPECT_EQ(at[1], "power on");
  EXPECT_EQ(at[2], "mode app");
}

}  // namespace
}  // namespace vek::sim
