// The POSIX serial port against a real pseudo-terminal: the port under test opens the slave,
// the test plays the logger on the master.
#include "link/serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "link/deadline.h"

namespace vek {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Generous bound for things that should be immediate; only there to turn a hang into a failure.
constexpr std::chrono::milliseconds kHangBound{5000};

std::chrono::milliseconds ReadTimeout(uint32_t n) {
  return n * kReadTotalTimeoutMultiplier + kReadTotalTimeoutConstant;
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

Bytes AllByteValues() {
  Bytes bytes(256);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
    slavePath_ = name;
    termios tio{};
    ASSERT_EQ(::tcgetattr(master_, &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(master_, TCSANOW, &tio), 0);
    ASSERT_EQ(::fcntl(master_, F_SETFL, O_NONBLOCK), 0);
  }

  void TearDown() override { CloseMaster(); }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  std::unique_ptr<SerialPort> Open() {
    std::string why;
    std::unique_ptr<SerialPort> port = OpenPort(slavePath_, kLoggerBaud, &why);
    EXPECT_NE(port, nullptr) << why;
    return port;
  }

  void WriteMaster(const Bytes& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads from the master until `want` bytes came or nothing more arrives for `quiet`.
  Bytes ReadMaster(size_t want, std::chrono::milliseconds quiet = 300ms) const {
    Bytes got;
    uint8_t chunk[4096];
    while (got.size() < want) {
      pollfd watch{master_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(quiet.count())) <= 0) break;
      ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, want - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  int master_ = -1;
  std::string slavePath_;
};

TEST(PortDevicePathTest, NamesGoUnderDevPathsStayAsGiven) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyS12", "/dev/ttyS12"},
      {"/dev/ttyACM0", "/dev/ttyACM0"},
      {"/dev/serial/by-id/usb-adapter-if00", "/dev/serial/by-id/usb-adapter-if00"},
      {"./ttyLocal", "./ttyLocal"},
      {"pts/3", "pts/3"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortDevicePath(c.name), c.path) << c.name;
}

TEST(OpenPortTest, FailsWithAReasonNamingThePath) {
  const struct {
    const char* name;
    const char* path;
    uint32_t baud;
  } cases[] = {
      {"/nonexistent-dir/ttyUSB0", "/nonexistent-dir/ttyUSB0", kLoggerBaud},
      {"vek-no-such-tty", "/dev/vek-no-such-tty", kLoggerBaud},
      {"/dev/null", "/dev/null", kLoggerBaud},  // opens, but is no terminal
      {"null", "/dev/null", kLoggerBaud},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(OpenPort(c.name, c.baud, &why), nullptr);
    EXPECT_THAT(why, ::testing::HasSubstr(c.path));
    EXPECT_EQ(OpenPort(c.name, c.baud), nullptr);  // no reason asked for
  }
}

TEST_F(PtyTest, RefusesABaudRateTheDriverCannotSet) {
  for (uint32_t baud : {0u, 9601u, 12345678u}) {
    std::string why;
    EXPECT_EQ(OpenPort(slavePath_, baud, &why), nullptr) << baud;
    EXPECT_THAT(why, ::testing::HasSubstr(std::to_string(baud)));
  }
  EXPECT_NE(Open(), nullptr);  // the refusals left nothing held
}

TEST_F(PtyTest, HeldExclusivelyUntilDestroyedThenFreeAtOnce) {
  std::unique_ptr<SerialPort> first = Open();
  ASSERT_NE(first, nullptr);
  // Twice: a failed second open must not give away the first one's hold when it closes.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string why;
    EXPECT_EQ(OpenPort(slavePath_, kLoggerBaud, &why), nullptr) << "attempt " << attempt;
    EXPECT_THAT(why, ::testing::HasSubstr(slavePath_));
  }
  first.reset();
  EXPECT_NE(Open(), nullptr);
}

// The next program (a terminal, another tool, the next run) must find the device as it was:
// the open switches it to a raw 9600-baud line, the close gives back what was there.
TEST_F(PtyTest, GivesTheLineSettingsBackWhenItCloses) {
  const int observer = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(observer, &before), 0);
  // A terminal's settings, unlike the raw line in every field the open sets.
  before.c_iflag = ICRNL | IXON;
  before.c_oflag = OPOST | ONLCR;
  before.c_lflag = ICANON | ECHO | ISIG;
  before.c_cflag = CS7 | PARENB | CREAD | HUPCL;
  before.c_cc[VMIN] = 1;
  before.c_cc[VTIME] = 5;
  ASSERT_EQ(::cfsetispeed(&before, B38400), 0);
  ASSERT_EQ(::cfsetospeed(&before, B38400), 0);
  ASSERT_EQ(::tcsetattr(observer, TCSANOW, &before), 0);
  ASSERT_EQ(::tcgetattr(observer, &before), 0);  // as the driver keeps them

  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  termios during{};
  ASSERT_EQ(::tcgetattr(observer, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the open left the line cooked";
  EXPECT_EQ(::cfgetospeed(&during), B9600);
  port.reset();

  termios after{};
  ASSERT_EQ(::tcgetattr(observer, &after), 0);
  ::close(observer);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  EXPECT_EQ(::cfgetospeed(&after), B38400);
  EXPECT_EQ(::cfgetispeed(&after), B38400);
}

TEST_F(PtyTest, WritesEveryByteValueUnchanged) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes sent = AllByteValues();  // includes CR, LF, XON, XOFF, ^C, DEL and high bits
  uint32_t written = 0;
  ASSERT_TRUE(port->WriteFile(sent.data(), static_cast<uint32_t>(sent.size()), written));
  EXPECT_EQ(written, sent.size());
  EXPECT_EQ(ReadMaster(sent.size() + 1), sent);  // nothing added (no CR before LF)
}

TEST_F(PtyTest, ReadsEveryByteValueUnchangedWithoutEcho) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes sent = AllByteValues();
  WriteMaster(sent);
  Bytes got(sent.size());
  uint32_t n = 0;
  ASSERT_TRUE(port->ReadFile(got.data(), static_cast<uint32_t>(got.size()), n));
  got.resize(n);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(ReadMaster(1, 100ms), Bytes{}) << "the port echoed its input";
}

TEST_F(PtyTest, ReadReturnsAsSoonAsAllBytesAreIn) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  // A long read, so that sleeping out its time-out cannot pass for returning early.
  const uint32_t n = kQueueSize;
  Bytes sent(n);
  std::iota(sent.begin(), sent.end(), uint8_t{7});
  WriteMaster(sent);
  Bytes got(n);
  uint32_t count = 0;
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(port->ReadFile(got.data(), n, count));
  EXPECT_LT(Since(start), ReadTimeout(n) / 2);
  EXPECT_EQ(count, n);
  EXPECT_EQ(got, sent);
}

TEST_F(PtyTest, ReadWaitsForTheRestWhileBytesArriveInPieces) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  const Bytes first{0x81, 0x00, 0x00, 0x00};
  const Bytes second{0x00, 0x00, 0x00, 0xAA};
  std::thread logger([&] {
    WriteMaster(first);
    std::this_thread::sleep_for(50ms);
    WriteMaster(second);
  });
  uint8_t got[8] = {};
  uint32_t count = 0;
  const bool ok = port->ReadFile(got, sizeof got, count);
  logger.join();
  ASSERT_TRUE(ok);
  ASSERT_EQ(count, 8u);
  EXPECT_EQ(Bytes(got, got + 8), (Bytes{0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA}));
}

TEST_F(PtyTest, ShortReadSucceedsWithWhatCameAfterTheTotalTimeout) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  const struct {
    uint32_t asked;
    uint32_t sent;
  } cases[] = {{8, 0}, {8, 7}, {1, 0}, {100, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sent << " of " << c.asked);
    Bytes sent(c.sent);
    std::iota(sent.begin(), sent.end(), uint8_t{0x40});
    if (!sent.empty()) WriteMaster(sent);
    Bytes got(c.asked);
    uint32_t count = 99999;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(port->ReadFile(got.data(), c.asked, count));
    const std::chrono::milliseconds took = Since(start);
    EXPECT_GE(took, ReadTimeout(c.asked) - 10ms);
    EXPECT_LT(took, kHangBound);
    ASSERT_EQ(count, c.sent);
    got.resize(count);
    EXPECT_EQ(got, sent);
  }
}

TEST_F(PtyTest, WriteIntoAFullQueueSucceedsShortAtItsTimeout) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  // Nobody reads the master, so the pty's buffers fill up and a write must end short.
  constexpr uint32_t kChunk = 64;
  Bytes chunk(kChunk);
  std::iota(chunk.begin(), chunk.end(), uint8_t{0});
  size_t total = 0;
  uint32_t written = kChunk;
  std::chrono::milliseconds lastTook{0};
  const Clock::time_point filling = Clock::now();
  while (written == kChunk && Since(filling) < kHangBound) {
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(port->WriteFile(chunk.data(), kChunk, written));
    lastTook = Since(start);
    total += written;
  }
  ASSERT_LT(written, kChunk);
  EXPECT_GE(lastTook, kChunk * kWriteTotalTimeoutMultiplier + kWriteTotalTimeoutConstant - 5ms);
  EXPECT_LT(lastTook, kHangBound);
  // `written` told the truth: the master gets exactly what the port said went.
  EXPECT_EQ(ReadMaster(total + 1).size(), total);
}

TEST_F(PtyTest, PurgeDropsPendingInput) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  WriteMaster({'s', 't', 'a', 'l', 'e'});
  uint8_t first = 0;
  uint32_t count = 0;
  // One byte read proves the stale bytes reached the port before the purge.
  ASSERT_TRUE(port->ReadFile(&first, 1, count));
  ASSERT_EQ(count, 1u);
  ASSERT_TRUE(port->PurgeComm());
  const Bytes fresh{'n', 'e', 'w'};
  WriteMaster(fresh);
  Bytes got(fresh.size());
  ASSERT_TRUE(port->ReadFile(got.data(), static_cast<uint32_t>(got.size()), count));
  got.resize(count);
  EXPECT_EQ(got, fresh);
}

TEST_F(PtyTest, ClearCommErrorAndPurgeSucceedOnALivePort) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->ClearCommError());
  EXPECT_TRUE(port->PurgeComm());
}

struct PortCall {
  const char* name;
  bool (*run)(SerialPort& port);
};

void PrintTo(const PortCall& call, std::ostream* out) { *out << call.name; }

class PtyHangupTest : public PtyTest, public ::testing::WithParamInterface<PortCall> {};

// After a hang-up (the adapter unplugged; here the master closed) every call reports failure
// at once instead of waiting out a time-out or passing for silence.
TEST_P(PtyHangupTest, CallFailsOnceTheDeviceHasGone) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  CloseMaster();
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(GetParam().run(*port));
  EXPECT_LT(Since(start), kHangBound);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, PtyHangupTest,
    ::testing::Values(
        PortCall{"ClearCommError", [](SerialPort& port) { return port.ClearCommError(); }},
        PortCall{"PurgeComm", [](SerialPort& port) { return port.PurgeComm(); }},
        PortCall{"WriteFile",
                 [](SerialPort& port) {
                   const uint8_t frame[8] = {};
                   uint32_t written = 0;
                   return port.WriteFile(frame, sizeof frame, written);
                 }},
        PortCall{"ReadFile",
                 [](SerialPort& port) {
                   uint8_t answer[8];
                   uint32_t got = 0;
                   return port.ReadFile(answer, sizeof answer, got);
                 }}),
    [](const ::testing::TestParamInfo<PortCall>& call) { return std::string(call.param.name); });

TEST_F(PtyTest, WaitingReadFailsWhenTheDeviceGoesMeanwhile) {
  std::unique_ptr<SerialPort> port = Open();
  ASSERT_NE(port, nullptr);
  std::thread unplug([&] {
    WriteMaster({0x01, 0x02});
    std::this_thread::sleep_for(50ms);
    CloseMaster();
  });
  Bytes got(kQueueSize);
  uint32_t count = 0;
  const bool ok = port->ReadFile(got.data(), kQueueSize, count);
  unplug.join();
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace vek
