// Started with standard input, output or error closed, vek720-update puts the null device in
// their place before it opens anything: else the serial port would take the closed number, and
// the report meant for standard output would be sent to the logger while it is programmed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/standard_descriptors.h"
#include "cli_fixture.h"
#include "fault_campaign/evidence.h"
#include "process/build_paths.h"
#include "process_runner.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

// What went wrong in the child, one bit per descriptor and fault; 0 when all is well.
enum ChildFault : int {
  kStillClosed = 1,
  kNotTheNullDevice = 2,
  kWrongAccess = 4,
  kCloseOnExec = 8,
  kOpenOneChanged = 16,
  kHelperFailed = 32,
};

// `fd` is the null device, opened for reading (standard input) or writing, and inherited by
// children; its fault bits otherwise.
int NullDeviceFaults(int fd, const struct stat& null) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags == -1) return kStillClosed;
  int faults = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_rdev != null.st_rdev || !S_ISCHR(st.st_mode)) faults |= kNotTheNullDevice;
  const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
  if (access != (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY)) faults |= kWrongAccess;
  if ((flags & FD_CLOEXEC) != 0) faults |= kCloseOnExec;
  return faults;
}

// In a child of its own, as the helper changes the process's standard descriptors: closes
// those of `closed`, leaves a pipe on the others, calls the helper and reports as its exit
// status what it finds.
int FaultsAfterClosing(const std::vector<int>& closed) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct stat null {};
    if (stat("/dev/null", &null) != 0) _exit(127);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) _exit(127);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
      if (dup2(fd == STDIN_FILENO ? pipeFds[0] : pipeFds[1], fd) != fd) _exit(127);
    close(pipeFds[0]);
    close(pipeFds[1]);
    for (const int fd : closed) close(fd);
    int faults = cli::OpenClosedStandardDescriptors() ? 0 : kHelperFailed;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      bool wasClosed = false;
      for (const int c : closed) wasClosed = wasClosed || c == fd;
      struct stat st {};
      if (wasClosed) {
        faults |= NullDeviceFaults(fd, null);
      } else if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        faults |= kOpenOneChanged;
      }
    }
    _exit(faults);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(StandardDescriptorsTest, EveryClosedOneBecomesTheNullDeviceAndTheOpenOnesStay) {
  const struct {
    const char* what;
    std::vector<int> closed;
  } cases[] = {
      {"none closed", {}},
      {"standard input", {0}},
      {"standard output", {1}},
      {"standard error", {2}},
      {"output and error", {1, 2}},
      {"input and error, output open between them", {0, 2}},
      {"all three", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FaultsAfterClosing(c.closed), 0);
  }
}

// The field fault itself: a report that went down the serial line reaches the simulator as
// bytes that frame no message, and it traces each piece as "rx discard".
TEST_F(CliTest, AClosedStandardStreamSendsNothingDownTheSerialLine) {
  const struct {
    const char* closed;
    bool errorOpen;
  } cases[] = {
      {"1>&-", true},
      {"0<&-", true},
      {"2>&-", false},
      {"0<&- 1>&-", true},
      {"1>&- 2>&-", false},
      {"0<&- 1>&- 2>&-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed);
    SimProcess sim;
    ProcessOptions o;
    o.env.push_back("XDG_CONFIG_HOME=" + dir + "/normal");
    o.env.push_back("XDG_STATE_HOME=" + dir + "/state");
    const auto r = RunProcess({"/bin/sh", "-c", std::string("exec \"$@\" ") + c.closed, "sh", vek::build_paths::kUpdate,
                               "--yes", "--port", sim.port()},
                              o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.errorOpen) {
      // The report went where the caller sent it, to nowhere: nothing was lost to complain of.
      EXPECT_EQ(r.err, "");
    }
    sim.stop();
    int discarded = 0;
    for (const std::string& line : sim.trace()) discarded += line.rfind("rx discard", 0) == 0 ? 1 : 0;
    EXPECT_EQ(discarded, 0) << "bytes that are no message reached the logger";
    EXPECT_TRUE(sim.flash() == campaign::ExpectedAfterUpdate().blocks) << "the logger holds another image";
  }
}

}  // namespace
}  // namespace vek::test
