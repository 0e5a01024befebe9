// Why a port did not open, from the system's error code to the line the user reads, and the
// lookups that fill that line in (who holds the port, which group may use it).
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/port_holders.h"
#include "cli/port_open_hint.h"

namespace vek::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Tests how a failed open becomes one line for the user, in two halves. The table test runs error
// codes through CauseOfOpenErrno and PortOpenHint with hand-written facts, so it needs neither a
// device nor special rights. The other tests check the lookups that supply such facts,
// ProcessesHolding and DeviceGroup, against files in a TempDir: first through the live /proc, then
// through an imitation tree with chosen pids, and last through a file whose group and mode are
// changed step by step.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Owns a freshly made folder and removes it with its contents when the test leaves scope,
// including by a failed ASSERT or a skip.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters in place, so this must be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/vek-hint-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // A copy would remove the same folder a second time, or while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PortOpenHintTest, FromTheErrorCodeToCauseAndFix) {
  // One list long enough to be cut: the hint names the first four holders and counts the rest, 6 -
  // 4 = "and 2 more", so the fifth, putty, must not appear.
  const std::vector<PortHolder> six{{11, "minicom"}, {12, "screen"}, {13, "picocom"},
                                    {14, "cu"},      {15, "putty"},  {16, "cat"}};
  const struct {
    int error;
    PortOpenCause cause;
    const char* causeName;
    PortFacts facts;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
  } cases[] = {
      {ENOENT, PortOpenCause::NoSuchDevice, "no-such-device", {}, {"no device \"ttyUSB9\"", "plug", "--list-ports"}, {}},
      {ENXIO,
       PortOpenCause::NoSuchDevice,
       "no-such-device",
       {{"/dev/ttyUSB0", "/dev/ttyACM0"}, "", {}},
       {"no device \"ttyUSB9\"", "the ports found are /dev/ttyUSB0, /dev/ttyACM0", "--list-ports"},
       {"plug"}},
      {ENODEV, PortOpenCause::NoSuchDevice, "no-such-device", {}, {"no device"}, {}},
      {EACCES,
       PortOpenCause::PermissionDenied,
       "permission-denied",
       {{}, "dialout", {}},
       {"no permission to open \"ttyUSB9\"", "group \"dialout\"", "sudo usermod -aG dialout $USER",
        "log out and in again"},
       {}},
      // Without a group that grants access, joining one would not help.
      {EPERM, PortOpenCause::PermissionDenied, "permission-denied", {}, {"no permission", "administrator"}, {"usermod"}},
      {EBUSY,
       PortOpenCause::Busy,
       "busy",
       {{}, "", {{4242, "minicom"}}},
       {"\"ttyUSB9\" is busy", "minicom (pid 4242)", "close it"},
       {}},
      {EWOULDBLOCK, PortOpenCause::Busy, "busy", {}, {"is busy", "another program", "close that program"}, {"pid"}},
      {EBUSY, PortOpenCause::Busy, "busy", {{}, "", six}, {"minicom (pid 11)", "cu (pid 14)", "and 2 more"}, {"putty"}},
      {ENOTTY, PortOpenCause::NotSerialPort, "not-a-serial-port", {}, {"\"ttyUSB9\" is not a serial port"}, {}},
      {EIO, PortOpenCause::Other, "other", {}, {"/dev/ttyUSB9: cannot open: Input/output error"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    // The third member is the full system message. Only the EIO row expects it in the hint; the
    // rows with a known cause expect wording built around the short name "ttyUSB9", passed
    // separately below.
    const PortOpenFailure failure{CauseOfOpenErrno(c.error), c.error,
                                  "/dev/ttyUSB9: cannot open: " + std::string(std::strerror(c.error))};
    EXPECT_EQ(failure.cause, c.cause);
    EXPECT_STREQ(PortOpenCauseName(failure.cause), c.causeName);
    const std::string hint = PortOpenHint(failure, "ttyUSB9", c.facts);
    for (const auto& s : c.says) EXPECT_THAT(hint, HasSubstr(s));
    for (const auto& s : c.saysNot) EXPECT_THAT(hint, Not(HasSubstr(s)));
    EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
  }
}

// The file is opened by its own name but looked up through a symbolic link, so the lookup has to
// compare the file behind the names and not the text of the paths.
TEST(ProcessesHoldingTest, FindsThisProcessHoldingAFileUnderAnyOfItsNames) {
  TempDir dir;
  const std::string file = dir.path() + "/held";
  const std::string other = dir.path() + "/free";
  // These unnamed streams close at the end of their statements. Otherwise this process would also
  // hold "free", which must come out with no holder.
  std::ofstream(file) << "x";
  std::ofstream(other) << "y";
  std::filesystem::create_symlink(file, dir.path() + "/link");

  // Has to stay open until the lookup has run: this descriptor is what makes the test process a
  // holder.
  std::ifstream held(file);
  ASSERT_TRUE(held.is_open());
  const std::vector<PortHolder> holders = ProcessesHolding(dir.path() + "/link");
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, getpid());
  // Linux cuts comm to 15 characters, so the expected name is read from the kernel and not written
  // out here.
  EXPECT_EQ(holders[0].command, ReadLine("/proc/self/comm"));
  EXPECT_TRUE(ProcessesHolding(other).empty());
  EXPECT_TRUE(ProcessesHolding(dir.path() + "/missing").empty());
}

TEST(ProcessesHoldingTest, ReadsPidAndCommandFromAProcTree) {
  TempDir dir;
  const std::string port = dir.path() + "/ttyUSB0";
  std::ofstream(port) << "";
  std::ofstream(dir.path() + "/elsewhere") << "";
  // Lays out one process as /proc does: a comm file ending in a line end, and fd/0, fd/1 and so on
  // as links to the open files.
  const auto process = [&](const std::string& name, const std::string& comm,
                           const std::vector<std::string>& open) {
    const std::string p = dir.path() + "/proc/" + name;
    std::filesystem::create_directories(p + "/fd");
    std::ofstream(p + "/comm") << comm << "\n";
    for (size_t i = 0; i < open.size(); ++i) std::filesystem::create_symlink(open[i], p + "/fd/" + std::to_string(i));
  };
  // The port is the second descriptor here, so a lookup that stopped at the first would miss it.
  // This process is also created before 77 yet expected after it: the result goes by ascending
  // pid.
  process("812", "picocom", {dir.path() + "/elsewhere", port});
  process("77", "minicom", {port});
  process("90", "bash", {dir.path() + "/elsewhere", dir.path() + "/gone"});  // a dangling descriptor link
  // In a real /proc, "self" points to the reading process; counting it would list that process
  // twice.
  process("self", "minicom", {port});                                       // not a pid
  std::filesystem::create_directories(dir.path() + "/proc/95");             // no fd folder to read

  const std::vector<PortHolder> holders = ProcessesHolding(port, dir.path() + "/proc");
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].pid, 77);
  EXPECT_EQ(holders[0].command, "minicom");
  EXPECT_EQ(holders[1].pid, 812);
  EXPECT_EQ(holders[1].command, "picocom");
}

TEST(DeviceGroupTest, NamesTheGroupOnlyWhenJoiningItGivesAccess) {
  // A group this test may give a file to: its own when it is not root, else a usual one.
  gid_t gid = getgid();
  // Root may hand a file to any group, while another user may only choose a group it belongs to.
  if (getuid() == 0) {
    const group* g = getgrnam("dialout");
    if (g == nullptr) g = getgrnam("nogroup");
    gid = g != nullptr ? g->gr_gid : 0;
  }
  if (gid == 0) GTEST_SKIP() << "no group other than root's to hand a file to";
  const group* g = getgrgid(gid);
  ASSERT_NE(g, nullptr);
  // Copied at once, because getgrgid returns storage that a later group lookup may overwrite.
  const std::string name = g->gr_name;

  TempDir dir;
  const std::string device = dir.path() + "/ttyUSB0";
  std::ofstream(device) << "";
  // An owner of -1 leaves the owner as it is and changes only the group.
  ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), gid), 0) << std::strerror(errno);
  // The group is named only when its own bits grant both read and write: 0660 and 0666 do, 0620
  // lacks read and 0600 has neither. Access for everyone, as in 0666, does not suppress the name.
  const struct {
    mode_t mode;
    bool named;
  } cases[] = {{0660, true}, {0620, false}, {0600, false}, {0666, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(DeviceGroup(device), c.named ? name : "") << std::oct << c.mode;
  }
  // Only root can give the file to group 0. The mode is the 0660 that named a group above, so the
  // group alone makes the difference.
  if (getuid() == 0) {
    ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), 0), 0);
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    EXPECT_EQ(DeviceGroup(device), "") << "root's group is no group to join";
  }
  EXPECT_EQ(DeviceGroup(dir.path() + "/missing"), "");
}

}  // namespace
}  // namespace vek::cli
