// A purge at the start of an exchange drops only what came in: a frame written just before it
// must still reach the other end. The update sequence writes the enter-bootloader frame (no
// answer awaited), waits 1 ms and starts the identify, whose first step purges. A pseudo-terminal
// cannot say whether written bytes have left (it always reports an empty output queue), so a
// purge of the output there threw the frame away: the logger stayed in its application and the
// run ended with error 40. The fault campaign found it; any pty-backed port (the simulator, socat
// and other serial-over-network bridges) was affected.
//
// The test opens the window wide: the device end is behind with its reading, so the frame is
// certain to still wait in the pty when the purge comes.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "link/vek720_comm_thread.h"

namespace vek {
namespace {

using namespace std::chrono_literals;

// More than the device end's input holds (4 KB), so that part of it still waits in the pty.
constexpr std::size_t kUnreadBacklog = 8192;
// Once the device end reads again, what is still in the pty arrives within milliseconds.
constexpr int kDrainPollMs = 50;

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slavePath_ = ptsname(master_);
    // Held open by the device side, as the simulator does, so the port's close never hangs it up.
    holder_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPair() {
    if (holder_ >= 0) close(holder_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return master_ >= 0 && holder_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }

  // Everything that reaches the device end until the pty has nothing more to give.
  std::vector<uint8_t> drain() {
    std::vector<uint8_t> all;
    uint8_t buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, kDrainPollMs) <= 0) return all;
      const ssize_t r = read(master_, buffer, sizeof buffer);
      if (r <= 0) return all;
      all.insert(all.end(), buffer, buffer + r);
    }
  }

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string slavePath_;
};

TEST(PurgeTest, APurgeAfterWriteFileReturnedNeverDropsTheWrittenFrame) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  std::string why;
  const auto port = OpenPort(pty.slavePath(), kLoggerBaud, &why);
  ASSERT_TRUE(port) << why;

  const std::vector<uint8_t> backlog(kUnreadBacklog, 0x00);  // wake frames the device has not read yet
  uint32_t written = 0;
  ASSERT_TRUE(port->WriteFile(backlog.data(), static_cast<uint32_t>(backlog.size()), written));
  ASSERT_EQ(written, backlog.size());

  const std::vector<uint8_t> enterBootloader{0x82, 0x5A, 0x00, 0xA5, 0x3C, 0x00, 0x00, 0x41};
  ASSERT_TRUE(port->WriteFile(enterBootloader.data(), static_cast<uint32_t>(enterBootloader.size()), written));
  ASSERT_EQ(written, enterBootloader.size()) << "WriteFile reports the frame as sent";
  std::this_thread::sleep_for(kBootloaderStartPause);
  ASSERT_TRUE(port->PurgeComm());  // the first step of the identify that follows

  const std::vector<uint8_t> arrived = pty.drain();
  ASSERT_GE(arrived.size(), enterBootloader.size());
  EXPECT_EQ(std::vector<uint8_t>(arrived.end() - 8, arrived.end()), enterBootloader)
      << "the purge dropped the frame that WriteFile had reported as written (" << arrived.size() << " of "
      << backlog.size() + enterBootloader.size() << " bytes arrived)";
}

}  // namespace
}  // namespace vek
