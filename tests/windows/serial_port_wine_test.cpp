// The Win32 serial backend against the simulated logger, under Wine: tests/stages/windows-test.sh
// maps a COM port of the Wine prefix to vek720-sim's pseudo-terminal and names it in
// VEK_TEST_PORT. A pty has no modem lines; the script runs PtyWithoutModemLinesTest as it is
// and SerialPortWineTest with a preload library that gives the pty modem lines. The paced-line
// suites run with a second preload library as well, which puts a 9600-baud line with a driver
// queue of VEK_PACED_LINE_QUEUE bytes between Wine and the pty (pty_paced_line_preload.cpp),
// and one fresh simulator each.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/hex_record.h"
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
// How long a test waits for an answer on the paced line: the frame's and the answer's line
// times, the logger's turnaround, and slack for a loaded machine.
constexpr milliseconds kAnswerWithin{1000};
constexpr int kIdentifyAttempts = 3;
// As long as the longest record line, in whole wake frames, which the logger does not answer,
// so that the next frame starts clean.
constexpr uint32_t kLongWrite =
    (kHexMaxLineLength + protocol::kFrameSize - 1) / protocol::kFrameSize * protocol::kFrameSize;
// Records written back to back on the paced line.
constexpr int kRecordsInARow = 20;
// A byte on the line: start bit, 8 data bits, stop bit.
constexpr uint32_t kBitsPerByte = 10;

std::string TestPort() {
  const char* port = std::getenv("VEK_TEST_PORT");
  return port != nullptr ? port : "";
}

milliseconds ReadTimeout(uint32_t n) { return n * kReadTotalTimeoutMultiplier + kReadTotalTimeoutConstant; }

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

milliseconds LineTime(uint32_t n) { return milliseconds(uint64_t{n} * kBitsPerByte * 1000 / kLoggerBaud); }

// The paced line as tests/stages/windows-test.sh set it up: its driver queue (0 when there is no
// paced line), and whether the driver keeps quiet about what it holds.
uint32_t PacedQueue() {
  const char* queue = std::getenv("VEK_PACED_LINE_QUEUE");
  return queue != nullptr && std::getenv("VEK_PACED_LINE") != nullptr ? static_cast<uint32_t>(std::atoi(queue)) : 0;
}
bool PacedLineSilent() {
  const char* silent = std::getenv("VEK_PACED_LINE_SILENT");
  return silent != nullptr && std::string(silent) == "1";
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

  // Writes n wake bytes (no answer) and tells how long WriteFile took.
  milliseconds WriteWakeBytes(uint32_t n) {
    const std::vector<uint8_t> wake(n, 0x00);
    uint32_t written = 0;
    const auto start = Clock::now();
    EXPECT_TRUE(serial_->WriteFile(wake.data(), n, written));
    const milliseconds took = Since(start);
    EXPECT_EQ(written, n) << "the write was reported short";
    return took;
  }

  // The class in the identify answer, read until it is complete or `within` has passed; 0 when
  // no valid answer came.
  uint16_t AnsweredClass(milliseconds within) {
    std::array<uint8_t, protocol::kFrameSize> answer{};
    uint32_t have = 0;
    const auto start = Clock::now();
    while (have < answer.size() && Since(start) < within) {
      uint32_t got = 0;
      if (!serial_->ReadFile(answer.data() + have, protocol::kFrameSize - have, got)) return 0;
      have += got;
    }
    if (have < answer.size() || Crc8(answer.data(), protocol::kFrameSize - 1) != answer[7]) return 0;
    return static_cast<uint16_t>(answer[2] << 8 | answer[3]);
  }

  // The logger's class, asked up to kIdentifyAttempts times as the updater asks: on a loaded
  // machine the simulator may stall in the middle of a paced frame and then drop it as torn;
  // the next attempt, after more than its idle gap, comes through clean. 0 without an answer.
  uint16_t Identify() {
    uint16_t deviceClass = 0;
    for (int attempt = 1; attempt <= kIdentifyAttempts && deviceClass == 0; ++attempt) {
      SendIdentify();
      deviceClass = AnsweredClass(kAnswerWithin);
    }
    return deviceClass;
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

// The line settings are the device's, not the handle's: what the open changed is given back
// at close, so that the next program finds the device as it was.
TEST_F(SerialPortWineTest, ClosingGivesTheLineSettingsBack) {
  serial_.reset();
  const std::wstring path(L"\\\\.\\" + std::wstring(port_.begin(), port_.end()));
  const auto lineOf = [&path](DCB* set) {
    const HANDLE raw = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(raw, INVALID_HANDLE_VALUE) << ::GetLastError();
    DCB line{};
    line.DCBlength = sizeof(DCB);
    EXPECT_TRUE(::GetCommState(raw, &line)) << ::GetLastError();
    if (set != nullptr) {
      EXPECT_TRUE(::SetCommState(raw, set)) << ::GetLastError();
    }
    ::CloseHandle(raw);
    return line;
  };
  DCB before = lineOf(nullptr);
  before.BaudRate = CBR_19200;
  lineOf(&before);

  std::string why;
  serial_ = OpenPort(port_, kLoggerBaud, &why);
  ASSERT_NE(serial_, nullptr) << why;
  serial_.reset();

  DCB after = lineOf(nullptr);
  EXPECT_EQ(after.BaudRate, DWORD{CBR_19200});
  // The suites after this one find the logger's line as an open leaves it.
  after.BaudRate = kLoggerBaud;
  lineOf(&after);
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

// On a 9600-baud line whose driver completes a write only once its bytes have left, as
// Windows' own serial driver does: a write lasts its line time, 1.04 ms a byte.
class DriverCompletingOnTheLineWineTest : public SerialPortWineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(PacedQueue(), 1u) << "run by tests/stages/windows-test.sh on the paced line, VEK_PACED_LINE_QUEUE=1";
    SerialPortWineTest::SetUp();
  }
};

// A record takes 145 ms on the line against 139 ms of time-out by the byte; whether a write
// without the allowance comes out short depends on where the system timer's tick falls, so it
// takes a run of records, as an update writes them, to show it every time.
TEST_F(DriverCompletingOnTheLineWineTest, RecordAfterRecordNoneIsReportedShort) {
  for (int record = 1; record <= kRecordsInARow && !HasFailure(); ++record) {
    SCOPED_TRACE(testing::Message() << "record " << record);
    const milliseconds took = WriteWakeBytes(kLongWrite);
    EXPECT_GE(took, LineTime(kLongWrite) - kTimeoutSlack) << "the driver did not hold the write: no paced line";
    EXPECT_LT(took, 10 * LineTime(kLongWrite));
  }
  EXPECT_EQ(Identify(), protocol::kClassVek720);
}

// On a 9600-baud line whose driver takes the bytes into its queue at once and sends them
// afterwards, as USB adapters do.
class DriverQueueingWineTest : public SerialPortWineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PacedQueue() >= kQueueSize && !PacedLineSilent())
        << "run by tests/stages/windows-test.sh on the paced line, VEK_PACED_LINE_QUEUE=4096";
    SerialPortWineTest::SetUp();
  }

  // The update's own sequence: the enter-bootloader frame (no answer), at once the next
  // exchange's purge, then the identify, which the bootloader must answer.
  void ExpectTheEnterBootloaderFrameToSurviveThePurge() {
    ASSERT_EQ(Identify(), protocol::kClassVek720)
        << "the logger must start in its application: a fresh simulator for this suite";
    std::array<uint8_t, protocol::kFrameSize> enter{protocol::kCmdEnterBootloader | protocol::kCommandFlag,
                                                     protocol::kEnterBootloaderGuard.arg1,
                                                     0,
                                                     protocol::kEnterBootloaderGuard.arg3,
                                                     protocol::kEnterBootloaderGuard.arg4};
    enter[7] = Crc8(enter.data(), protocol::kFrameSize - 1);
    uint32_t written = 0;
    ASSERT_TRUE(serial_->WriteFile(enter.data(), protocol::kFrameSize, written));
    ASSERT_EQ(written, static_cast<uint32_t>(protocol::kFrameSize));
    ASSERT_TRUE(serial_->PurgeComm());
    EXPECT_TRUE(protocol::IsBootloaderClass(Identify()))
        << "the logger stayed in its application: the purge dropped the enter-bootloader frame";
  }
};

TEST_F(DriverQueueingWineTest, AWriteReturnsOnceTheLineHasCarriedTheBytes) {
  const milliseconds took = WriteWakeBytes(kLongWrite);
  EXPECT_GE(took, LineTime(kLongWrite) - kTimeoutSlack) << "WriteFile returned while the bytes were still queued";
  EXPECT_LT(took, 10 * LineTime(kLongWrite));
}

TEST_F(DriverQueueingWineTest, TheEnterBootloaderFrameSurvivesThePurgeThatFollows) {
  ExpectTheEnterBootloaderFrameToSurviveThePurge();
}

// The same driver, but one that cannot tell what it still holds and reports an empty output
// queue, as a pseudo-terminal or a serial-over-network port does: WriteFile cannot wait for
// the bytes, and only a purge that leaves the output alone keeps the frame.
class DriverQueueingSilentlyWineTest : public DriverQueueingWineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PacedQueue() >= kQueueSize && PacedLineSilent())
        << "run by tests/stages/windows-test.sh on the paced line, VEK_PACED_LINE_QUEUE=4096 VEK_PACED_LINE_SILENT=1";
    SerialPortWineTest::SetUp();
  }
};

TEST_F(DriverQueueingSilentlyWineTest, TheEnterBootloaderFrameSurvivesThePurgeThatFollows) {
  ExpectTheEnterBootloaderFrameToSurviveThePurge();
}

}  // namespace
}  // namespace vek
