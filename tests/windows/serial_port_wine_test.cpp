// The Win32 serial backend against the simulated logger, under Wine: tools/windows-test.sh
// maps a COM port of the Wine prefix to vek720-sim's pseudo-terminal and names it in
// VEK_TEST_PORT. A pty has no modem lines; the script runs PtyWithoutModemLinesTest as it is
// and SerialPortWineTest with a preload library that gives the pty modem lines.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "link/crc8.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace vek {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Slack below the time-out that a read may return early: Wine's timers and the clock.
constexpr milliseconds kTimeoutSlack{10};
// A read that should end at once must end well before its time-out.
constexpr milliseconds kPromptAnswer{150};
// The simulated logger answers within this time (it runs unpaced, --baud 0).
constexpr milliseconds kAnswerArrives{100};

std::string TestPort() {
  const char* port = std::getenv("VEK_TEST_PORT");
  return port != nullptr ? port : "";
}

milliseconds ReadTimeout(uint32_t n) { return n * kReadTotalTimeoutMultiplier + kReadTotalTimeoutConstant; }

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The identify command; the simulated logger answers it with 8 bytes.
std::array<uint8_t, protocol::kFrameSize> IdentifyFrame() {
  std::array<uint8_t, protocol::kFrameSize> frame{};
  frame[0] = protocol::kCmdIdentify | protocol::kCommandFlag;
  frame[7] = Crc8(frame.data(), protocol::kFrameSize - 1);
  return frame;
}

// The handle value that the next open gets. Windows hands out the slot freed last again, so
// a handle that OpenPort leaves open shows as a different value here. (Wine, unlike Windows'
// serial drivers, lets a device open twice, so a second OpenPort alone would not tell.)
HANDLE NextHandle() {
  const HANDLE probe = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  ::CloseHandle(probe);
  return probe;
}

TEST(PtyWithoutModemLinesTest, FailedOpenClosesThePortSoItOpensAgainAtOnce) {
  const std::string port = TestPort();
  ASSERT_FALSE(port.empty()) << "VEK_TEST_PORT names the COM port of the simulated logger";
  const HANDLE free = NextHandle();
  ASSERT_NE(free, INVALID_HANDLE_VALUE);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::string why;
    EXPECT_EQ(OpenPort(port, kLoggerBaud, &why), nullptr) << "attempt " << attempt;
    EXPECT_NE(why.find("DTR"), std::string::npos) << "attempt " << attempt << ": " << why;
    EXPECT_EQ(NextHandle(), free) << "attempt " << attempt << " left the port's handle open";
  }
}

class SerialPortWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(port_.empty()) << "VEK_TEST_PORT names the COM port of the simulated logger";
    std::string why;
    serial_ = OpenPort(port_, kLoggerBaud, &why);
    ASSERT_NE(serial_, nullptr) << why;
    ASSERT_TRUE(serial_->ClearCommError());
    ASSERT_TRUE(serial_->PurgeComm());
  }

  void SendIdentify() {
    const auto frame = IdentifyFrame();
    uint32_t written = 0;
    ASSERT_TRUE(serial_->WriteFile(frame.data(), protocol::kFrameSize, written));
    ASSERT_EQ(written, static_cast<uint32_t>(protocol::kFrameSize));
  }

  const std::string port_ = TestPort();
  std::unique_ptr<SerialPort> serial_;
};

TEST_F(SerialPortWineTest, ClosingGivesTheHandleBack) {
  serial_.reset();
  const HANDLE free = NextHandle();
  std::string why;
  serial_ = OpenPort(port_, kLoggerBaud, &why);
  ASSERT_NE(serial_, nullptr) << why;
  EXPECT_NE(NextHandle(), free) << "the open port holds the slot";
  serial_.reset();
  EXPECT_EQ(NextHandle(), free);
}

class ReadTimeoutWineTest : public SerialPortWineTest, public ::testing::WithParamInterface<uint32_t> {};

// A frame answer (8) and the longest record echo (139): nothing comes, so the read ends
// after N x 1 ms + 200 ms with no byte, and not before.
TEST_P(ReadTimeoutWineTest, NothingComingEndsAfterTheTotalTimeout) {
  const uint32_t n = GetParam();
  std::array<uint8_t, 256> buffer{};
  uint32_t got = 99;
  const auto start = Clock::now();
  ASSERT_TRUE(serial_->ReadFile(buffer.data(), n, got));
  const milliseconds took = Since(start);
  EXPECT_EQ(got, 0u);
  EXPECT_GE(took, ReadTimeout(n) - kTimeoutSlack);
  EXPECT_LT(took, 10 * ReadTimeout(n));
}

INSTANTIATE_TEST_SUITE_P(FrameAndRecord, ReadTimeoutWineTest, ::testing::Values(8u, 139u));

TEST_F(SerialPortWineTest, ReadEndsAsSoonAsTheBytesAreIn) {
  SendIdentify();
  std::array<uint8_t, protocol::kFrameSize> answer{};
  uint32_t got = 0;
  const auto start = Clock::now();
  ASSERT_TRUE(serial_->ReadFile(answer.data(), protocol::kFrameSize, got));
  const milliseconds took = Since(start);
  ASSERT_EQ(got, static_cast<uint32_t>(protocol::kFrameSize));
  EXPECT_EQ(Crc8(answer.data(), protocol::kFrameSize - 1), answer[7]);
  EXPECT_EQ(answer[2] << 8 | answer[3], 26133) << "the simulated VEK720's class";
  EXPECT_LT(took, kPromptAnswer) << "the read waited for its time-out";
}

TEST_F(SerialPortWineTest, AShortAnswerIsGivenWithTheTimeout) {
  SendIdentify();
  constexpr uint32_t kAsked = 2 * protocol::kFrameSize;
  std::array<uint8_t, kAsked> buffer{};
  uint32_t got = 0;
  const auto start = Clock::now();
  ASSERT_TRUE(serial_->ReadFile(buffer.data(), kAsked, got));
  const milliseconds took = Since(start);
  EXPECT_EQ(got, static_cast<uint32_t>(protocol::kFrameSize));
  EXPECT_GE(took, ReadTimeout(kAsked) - kTimeoutSlack);
  EXPECT_LT(took, 10 * ReadTimeout(kAsked));
}

TEST_F(SerialPortWineTest, PurgeDropsAnAnswerThatWaits) {
  SendIdentify();
  std::this_thread::sleep_for(kAnswerArrives);
  ASSERT_TRUE(serial_->ClearCommError());
  ASSERT_TRUE(serial_->PurgeComm());
  std::array<uint8_t, protocol::kFrameSize> answer{};
  uint32_t got = 99;
  ASSERT_TRUE(serial_->ReadFile(answer.data(), protocol::kFrameSize, got));
  EXPECT_EQ(got, 0u) << "bytes from before the purge came through";
}

}  // namespace
}  // namespace vek
