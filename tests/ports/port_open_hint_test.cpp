// Why a port did not open, from the system's error code to the line the user reads, and the
// lookups that fill that line in (who holds the port, which group may use it).
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/port_holders.h"
#include "ports/port_open_hint.h"

namespace vek {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vek-hint-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    // Canonical, so that links written with it read back as the kernel would write them.
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PortOpenHintTest, FromTheErrorCodeToCauseAndFix) {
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
      // Closing brltty does not help: udev starts it again on the next plug.
      {EBUSY,
       PortOpenCause::Busy,
       "busy",
       {{}, "", {{4242, "minicom"}, {812, "brltty"}}},
       {"brltty (pid 812)", "braille", "sudo apt remove brltty", "systemctl mask --now brltty-udev.service",
        "plug the adapter in again"},
       {"close it"}},
      {ENOTTY, PortOpenCause::NotSerialPort, "not-a-serial-port", {}, {"\"ttyUSB9\" is not a serial port"}, {}},
      {EIO, PortOpenCause::Other, "other", {}, {"/dev/ttyUSB9: cannot open: Input/output error"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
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

// A port named by its adapter that is not plugged in: the hint says what was looked for, and
// lists what is there to compare with.
TEST(PortOpenHintTest, AnAdapterNameThatPicksNoPortSaysWhatWasLookedFor) {
  const PortOpenFailure failure{PortOpenCause::NoSuchDevice, 0, {}};
  const std::string none = PortOpenHint(failure, "serial:FT1234AB", {});
  EXPECT_THAT(none, HasSubstr("the adapter with the serial number \"FT1234AB\" is not plugged in"));
  EXPECT_THAT(none, HasSubstr("plug it in"));
  const std::string others =
      PortOpenHint(failure, "location:pci-0000:00:14.0-usb-0:2:1.0-port0",
                   {{"/dev/ttyUSB0 (location:pci-0000:00:14.0-usb-0:3:1.0-port0)"}, "", {}});
  EXPECT_THAT(others, HasSubstr("the adapter at \"pci-0000:00:14.0-usb-0:2:1.0-port0\" is not plugged in"));
  EXPECT_THAT(others, HasSubstr("the ports found are /dev/ttyUSB0 (location:pci-0000:00:14.0-usb-0:3:1.0-port0)"));
  EXPECT_THAT(others, Not(HasSubstr("there is no device")));
}

// The holder of a busy port may be a service run by root, whose descriptors an ordinary user
// cannot read; the services known to take ports are named instead, by their readable names.
// brltty takes CH340 and CP210x adapters through usbfs, so their port is not there at all.
TEST(PortOpenHintTest, ServicesThatTakePortsAreNamedWhereTheHolderCannotBeSeen) {
  const PortOpenFailure busy{PortOpenCause::Busy, EBUSY, {}};
  const PortOpenFailure missing{PortOpenCause::NoSuchDevice, ENOENT, {}};
  const PortHolder brltty{812, "brltty"}, modemManager{640, "ModemManager"}, gpsd{700, "gpsd"};
  const struct {
    const char* what;
    PortOpenFailure failure;
    PortFacts facts;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
  } cases[] = {
      {"busy, every holder readable, none found",
       busy,
       {{}, "", {}, false, {}},
       {"another program holds it; close that program"},
       {"another user"}},
      {"busy, held by another user, no service runs",
       busy,
       {{}, "", {}, true, {}},
       {"another program holds it, one run by another user", "close it as that user or the administrator"},
       {"pid", "services"}},
      {"busy, held by another user, brltty runs",
       busy,
       {{}, "", {}, true, {brltty}},
       {"one run by another user", "of the services that take serial ports, brltty (pid 812) runs", "braille",
        "sudo apt remove brltty", "systemctl mask --now brltty-udev.service"},
       {"systemctl stop"}},
      {"busy, held by another user, ModemManager and gpsd run",
       busy,
       {{}, "", {}, true, {modemManager, gpsd}},
       {"ModemManager (pid 640), gpsd (pid 700) run",
        "stop the one that holds it (sudo systemctl stop ModemManager; sudo systemctl stop gpsd.socket gpsd)"},
       {"braille"}},
      {"busy, the holder seen: the services are no matter",
       busy,
       {{}, "", {{4242, "minicom"}}, false, {gpsd}},
       {"minicom (pid 4242); close it"},
       {"gpsd", "another user"}},
      {"no such device while brltty runs",
       missing,
       {{}, "", {}, false, {modemManager, brltty}},
       {"there is no device \"ttyUSB9\"", "plug the logger's adapter in", "brltty runs", "CH340 and CP210x",
        "whose port then disappears", "sudo apt remove brltty", "plug the adapter in again"},
       {}},
      {"no such device, other ports found, brltty runs",
       missing,
       {{"/dev/ttyS0"}, "", {}, false, {brltty}},
       {"the ports found are /dev/ttyS0", "brltty runs", "systemctl mask --now brltty-udev.service"},
       {}},
      {"no such device, only ModemManager runs",
       missing,
       {{}, "", {}, false, {modemManager}},
       {"plug the logger's adapter in, then see --list-ports"},
       {"brltty", "ModemManager"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hint = PortOpenHint(c.failure, "ttyUSB9", c.facts);
    for (const auto& text : c.says) EXPECT_THAT(hint, HasSubstr(text));
    for (const auto& text : c.saysNot) EXPECT_THAT(hint, Not(HasSubstr(text)));
    EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
  }
  // An adapter name that picks no port because brltty took the adapter.
  EXPECT_THAT(PortOpenHint(missing, "serial:FT1234AB", {{}, "", {}, false, {brltty}}),
              HasSubstr("is not plugged in, nor any other adapter that tells its serial number: plug it in, then "
                        "see --list-ports; brltty runs"));
}

// Just after a hot-plug udev may still be giving the node its group: a refusal then is tried
// once more when the device is kUdevSettleTime old; any other refusal is told at once.
TEST(PortOpenHintTest, APermissionRefusalRightAfterTheDeviceAppearedIsTriedAgainOnce) {
  using std::chrono::milliseconds;
  const PortOpenFailure denied{PortOpenCause::PermissionDenied, EACCES, {}};
  const PortOpenFailure busy{PortOpenCause::Busy, EBUSY, {}};
  const struct {
    const char* what;
    PortOpenFailure failure;
    std::optional<milliseconds> age;
    bool triedAgain;
    std::optional<milliseconds> wait;
  } cases[] = {
      {"just plugged in", denied, milliseconds(300), false, milliseconds(1700)},
      {"plugged in a moment ago", denied, milliseconds(1999), false, milliseconds(1)},
      {"as old as the settle time", denied, milliseconds(2000), false, std::nullopt},
      {"plugged in long ago", denied, milliseconds(3600000), false, std::nullopt},
      {"tried again already", denied, milliseconds(300), true, std::nullopt},
      {"age unknown (Windows, or the node is gone)", denied, std::nullopt, false, std::nullopt},
      {"dated in the future", denied, milliseconds(-5000), false, std::nullopt},
      {"busy, however young", busy, milliseconds(300), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto wait = PermissionRetryWait(c.failure, c.age, c.triedAgain);
    EXPECT_EQ(wait, c.wait);
    if (wait) {
      EXPECT_LE(*wait, kUdevSettleTime) << "the wait is bounded by the settle time";
    }
  }
}

TEST(PortOpenHintTest, ALoggerThatDoesNotAnswerWhileModemManagerRuns) {
  const AdapterIdentity ftdi{"0403", "6001", "FT1234AB", "FTDI", "FT232R USB UART", ""};
  const struct {
    const char* what;
    NoAnswerFacts facts;
    std::vector<std::string> says;  // empty: no hint at all
    std::vector<std::string> saysNot;
  } cases[] = {
      {"no ModemManager: nothing to add", {false, "/dev/ttyUSB0", ftdi}, {}, {}},
      {"ModemManager and a known adapter: a rule for its ids",
       {true, "/dev/ttyUSB0", ftdi},
       {"ModemManager is running", "AT commands",
        "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"",
        "/etc/udev/rules.d/", "sudo udevadm control --reload", "plug the adapter in again"},
       {"KERNEL"}},
      {"ModemManager and an adapter the system told nothing of: a rule for its name",
       {true, "/dev/ttyACM0", {}},
       {"KERNEL==\"ttyACM0\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
       {"idVendor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hint = NoAnswerHint(c.facts);
    if (c.says.empty()) {
      EXPECT_EQ(hint, "");
    }
    for (const auto& s : c.says) EXPECT_THAT(hint, HasSubstr(s));
    for (const auto& s : c.saysNot) EXPECT_THAT(hint, Not(HasSubstr(s)));
    EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
  }
}

TEST(ProcessesHoldingTest, FindsThisProcessHoldingAFileNamedThroughASymlink) {
  TempDir dir;
  const std::string file = dir.path() + "/held";
  const std::string other = dir.path() + "/free";
  std::ofstream(file) << "x";
  std::ofstream(other) << "y";
  std::filesystem::create_symlink(file, dir.path() + "/link");

  std::ifstream held(file);
  ASSERT_TRUE(held.is_open());
  const std::vector<PortHolder> holders = ProcessesHolding(dir.path() + "/link");
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, getpid());
  EXPECT_EQ(holders[0].command, ReadLine("/proc/self/comm"));
  EXPECT_TRUE(ProcessesHolding(other).empty());
  EXPECT_TRUE(ProcessesHolding(dir.path() + "/missing").empty());
}

// A /proc of our own making: a folder per process with its command name and its descriptors
// as symlinks whose text is what the kernel would show.
class FakeProc {
 public:
  explicit FakeProc(std::string root) : root_(std::move(root)) { std::filesystem::create_directories(root_); }
  const std::string& root() const { return root_; }
  void add(const std::string& name, const std::string& comm, const std::vector<std::string>& open) const {
    const std::string p = root_ + "/" + name;
    std::filesystem::create_directories(p + "/fd");
    if (!comm.empty()) std::ofstream(p + "/comm") << comm << "\n";
    for (size_t i = 0; i < open.size(); ++i) std::filesystem::create_symlink(open[i], p + "/fd/" + std::to_string(i));
  }
  // Another user's process as the kernel shows it to this one: its command name readable, its
  // descriptors not (see AsAnOrdinaryUser).
  void addHidden(const std::string& name, const std::string& comm, const std::vector<std::string>& open) const {
    add(name, comm, open);
    std::filesystem::permissions(root_ + "/" + name + "/fd", std::filesystem::perms::none);
  }

 private:
  std::string root_;
};

TEST(ProcessesHoldingTest, ReadsPidAndCommandFromAProcTree) {
  TempDir dir;
  const std::string port = dir.path() + "/ttyUSB0";
  std::ofstream(port) << "";
  std::ofstream(dir.path() + "/elsewhere") << "";
  const FakeProc proc(dir.path() + "/proc");
  proc.add("812", "picocom", {dir.path() + "/elsewhere", port});
  proc.add("77", "minicom", {port});
  proc.add("90", "bash", {dir.path() + "/elsewhere", dir.path() + "/gone"});  // a dangling descriptor link
  proc.add("self", "minicom", {port});                                       // not a pid
  std::filesystem::create_directories(proc.root() + "/95");                  // no fd folder to read

  const std::vector<PortHolder> holders = ProcessesHolding(port, proc.root());
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].pid, 77);
  EXPECT_EQ(holders[0].command, "minicom");
  EXPECT_EQ(holders[1].pid, 812);
  EXPECT_EQ(holders[1].command, "picocom");
}

// What a descriptor has open is told by its link's text alone: following the link could block
// on a hung mount. The kernel resolves every symlink before it writes that text, so a link to
// a symlink of the port is one only following would match.
TEST(ProcessesHoldingTest, TellsTheHolderByTheTextOfItsDescriptorLinks) {
  TempDir dir;
  const std::string port = dir.path() + "/dev/ttyUSB0";
  const std::string byId = dir.path() + "/dev/serial/by-id/usb-VEK720-if00";
  std::filesystem::create_directories(dir.path() + "/dev/serial/by-id");
  std::ofstream(port) << "";
  std::filesystem::create_symlink(port, byId);
  const struct {
    const char* what;
    std::string link;
    std::string asked;
    bool held;
  } cases[] = {
      {"the port's own path", port, port, true},
      {"the port asked for by its by-id name", port, byId, true},
      {"a link to a symlink of the port", byId, port, false},
      {"a node since deleted", port + " (deleted)", port, false},
      {"a longer name starting with the port's", port + "0", port, false},
      {"a socket", "socket:[4711]", port, false},
      {"another terminal", "/dev/pts/3", port, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FakeProc proc(dir.path() + "/proc" + std::to_string(++n));
    proc.add("4242", "minicom", {"/dev/null", c.link});
    const std::vector<PortHolder> holders = ProcessesHolding(c.asked, proc.root());
    EXPECT_EQ(holders.size(), c.held ? 1u : 0u);
  }
}

// `work` run as a user without the power to read every file: root reads a folder of mode 000,
// as it reads every process's descriptors, so a test run as root does its work as nobody in a
// child. What `work` gives is handed back through a pipe.
std::string AsAnOrdinaryUser(const std::function<std::string()>& work) {
  if (getuid() != 0) return work();
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const std::string text = work();
    const bool written = write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 3);
  }
  close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + std::to_string(status);
  return text;
}

// From a /proc to the hint: whose descriptors can be read, and which services run.
TEST(ProcessesHoldingTest, AHolderThatCannotBeReadIsToldByTheServicesThatRun) {
  TempDir dir;
  // Open to nobody, who reads this tree in a test run as root.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const std::string port = dir.path() + "/ttyUSB0";
  std::ofstream(port) << "";
  struct Process {
    std::string pid;
    std::string comm;
    bool hidden;
    std::vector<std::string> open;
  };
  const PortOpenFailure busy{PortOpenCause::Busy, EBUSY, {}};
  const PortOpenFailure missing{PortOpenCause::NoSuchDevice, ENOENT, {}};
  const struct {
    const char* what;
    PortOpenFailure failure;
    std::vector<Process> processes;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
  } cases[] = {
      {"the holder readable", busy, {{"77", "minicom", false, {port}}, {"1", "systemd", true, {}}},
       {"minicom (pid 77); close it"}, {"another user"}},
      {"the holder readable, brltty runs hidden", busy,
       {{"77", "minicom", false, {port}}, {"812", "brltty", true, {}}}, {"minicom (pid 77)"}, {"another user", "braille"}},
      {"held by another user, no service runs", busy,
       {{"1", "systemd", true, {port}}, {"300", "bash", false, {"/dev/null"}}},
       {"one run by another user", "close it as that user or the administrator"}, {"pid", "services"}},
      {"held by brltty as another user", busy,
       {{"812", "brltty", true, {port}}, {"300", "bash", false, {"/dev/null"}}},
       {"one run by another user", "brltty (pid 812) runs", "sudo apt remove brltty"}, {}},
      {"held by another user, ModemManager and gpsd run, names near theirs left out", busy,
       {{"640", "ModemManager", true, {}}, {"700", "gpsd", true, {port}}, {"701", "gpsdctl", true, {}},
        {"702", "ModemManagerX", false, {}}, {"self", "gpsd", false, {}}},
       {"ModemManager (pid 640), gpsd (pid 700) run", "sudo systemctl stop gpsd.socket gpsd"},
       {"gpsdctl", "ModemManagerX", "braille"}},
      {"every process readable, none holds it, brltty runs", busy,
       {{"812", "brltty", false, {"/dev/null"}}},
       {"another program holds it; close that program"}, {"another user", "brltty"}},
      {"no such device while brltty runs", missing, {{"812", "brltty", true, {}}},
       {"brltty runs", "whose port then disappears", "sudo apt remove brltty"}, {}},
      {"no such device, brltty not running", missing, {{"640", "ModemManager", true, {}}},
       {"no device"}, {"brltty"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FakeProc proc(dir.path() + "/proc" + std::to_string(++n));
    for (const Process& p : c.processes) {
      if (p.hidden) {
        proc.addHidden(p.pid, p.comm, p.open);
      } else {
        proc.add(p.pid, p.comm, p.open);
      }
    }
    const std::string asked = c.failure.cause == PortOpenCause::Busy ? port : dir.path() + "/ttyUSB9";
    const std::string hint = AsAnOrdinaryUser(
        [&] { return PortOpenHint(c.failure, asked, GatherPortFacts(c.failure.cause, asked, proc.root())); });
    for (const auto& text : c.says) EXPECT_THAT(hint, HasSubstr(text));
    for (const auto& text : c.saysNot) EXPECT_THAT(hint, Not(HasSubstr(text)));
    // Put back what the removal of the tree needs.
    for (const Process& p : c.processes)
      std::filesystem::permissions(proc.root() + "/" + p.pid + "/fd", std::filesystem::perms::owner_all);
  }
}

TEST(ProcessesHoldingTest, ThousandsOfProcessesFitTheBudgetAndNoScanOutlastsIt) {
  constexpr int kProcesses = 2000;
  constexpr int kDescriptors = 30;
  constexpr int kHolder = 1500;
  TempDir dir;
  const std::string port = dir.path() + "/ttyUSB0";
  std::ofstream(port) << "";
  const FakeProc proc(dir.path() + "/proc");
  // The others share one descriptor folder, which keeps the tree quick to build.
  std::vector<std::string> busy{"/dev/null"};
  for (int fd = 1; fd < kDescriptors; ++fd) busy.push_back("socket:[" + std::to_string(fd) + "]");
  proc.add("shared", "", busy);
  for (int pid = 1; pid <= kProcesses; ++pid) {
    if (pid == kHolder) {
      proc.add(std::to_string(pid), "minicom", {"/dev/null", port});
      continue;
    }
    std::filesystem::create_directory(proc.root() + "/" + std::to_string(pid));
    std::filesystem::create_directory_symlink(proc.root() + "/shared/fd", proc.root() + "/" + std::to_string(pid) + "/fd");
  }

  const auto start = std::chrono::steady_clock::now();
  const std::vector<PortHolder> holders = ProcessesHolding(port, proc.root(), std::chrono::minutes(1));
  // Loose: the scan has to fit the budget with room to spare; this only catches one that does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * kHolderScanBudget);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, kHolder);

  EXPECT_TRUE(ProcessesHolding(port, proc.root(), std::chrono::milliseconds(0)).empty())
      << "a spent budget ends the scan before it reads a process";
}

TEST(ProcessRunsTest, LooksForTheCommandNameAmongTheProcesses) {
  TempDir dir;
  const FakeProc proc(dir.path() + "/proc");
  proc.add("301", "bash", {});
  proc.add("self", "ModemManager", {});  // not a pid
  proc.add("302", "ModemManagerX", {});
  EXPECT_FALSE(ProcessRuns("ModemManager", proc.root()));
  proc.add("303", "ModemManager", {});
  EXPECT_TRUE(ProcessRuns("ModemManager", proc.root()));
  EXPECT_FALSE(ProcessRuns("ModemManager", proc.root(), std::chrono::milliseconds(0))) << "a spent budget finds none";
  EXPECT_FALSE(ProcessRuns("ModemManager", dir.path() + "/no-proc"));
}

// The node's oldest time stamp is its age: udev changing its group moves the change time on.
TEST(DeviceAgeTest, IsTheAgeOfTheOldestTimeStamp) {
  TempDir dir;
  const std::string node = dir.path() + "/ttyUSB0";
  std::ofstream(node) << "";
  const auto fresh = DeviceAge(node);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_GE(fresh->count(), 0);
  EXPECT_LT(*fresh, std::chrono::minutes(1));

  const timespec hourAgo{::time(nullptr) - 3600, 0};
  const timespec times[] = {hourAgo, {0, UTIME_OMIT}};  // access an hour ago, modification as it was
  ASSERT_EQ(::utimensat(AT_FDCWD, node.c_str(), times, 0), 0) << std::strerror(errno);
  const auto old = DeviceAge(node);
  ASSERT_TRUE(old.has_value());
  EXPECT_GE(*old, std::chrono::minutes(59));
  EXPECT_EQ(DeviceAge(dir.path() + "/missing"), std::nullopt);
}

TEST(DeviceGroupTest, NamesTheGroupOnlyWhenJoiningItGivesAccess) {
  // A group this test may give a file to: its own when it is not root, else a usual one.
  gid_t gid = getgid();
  if (getuid() == 0) {
    const group* g = getgrnam("dialout");
    if (g == nullptr) g = getgrnam("nogroup");
    gid = g != nullptr ? g->gr_gid : 0;
  }
  if (gid == 0) GTEST_SKIP() << "no group other than root's to hand a file to";
  const group* g = getgrgid(gid);
  ASSERT_NE(g, nullptr);
  const std::string name = g->gr_name;

  TempDir dir;
  const std::string device = dir.path() + "/ttyUSB0";
  std::ofstream(device) << "";
  ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), gid), 0) << std::strerror(errno);
  const struct {
    mode_t mode;
    bool named;
  } cases[] = {{0660, true}, {0620, false}, {0600, false}, {0666, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    EXPECT_EQ(DeviceGroup(device), c.named ? name : "") << std::oct << c.mode;
  }
  if (getuid() == 0) {
    ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), 0), 0);
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    EXPECT_EQ(DeviceGroup(device), "") << "root's group is no group to join";
  }
  EXPECT_EQ(DeviceGroup(dir.path() + "/missing"), "");
}

}  // namespace
}  // namespace vek
