// What every child of a several-port run starts with: the firmware bytes the parent read and
// checked, the stop requests of the user from its very first instruction on, and a standard
// output that leads to the parent whatever the parent was started with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../firmware/file_open_counter.h"
#include "cli_fixture.h"
#include "fault_campaign/evidence.h"
#include "process/build_paths.h"
#include "process/files.h"
#include "process_runner.h"
#include "support/sim_process.h"

namespace vek::test {
namespace {

using ::testing::HasSubstr;

int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The image with the first data byte of its first record inverted and that record's
// checksum made good again: a valid image that flashes otherwise.
std::string WithFirstDataByteChanged(std::string image) {
  const size_t record = image.find("\n:") + 1;
  const auto byteAt = [&](size_t at) { return HexDigit(image[at]) * 16 + HexDigit(image[at + 1]); };
  const auto putByte = [&](size_t at, int value) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", value & 0xFF);
    image[at] = hex[0];
    image[at + 1] = hex[1];
  };
  const size_t data = record + 9, checksum = record + 9 + 2 * 64;
  const int old = byteAt(data);
  putByte(data, old ^ 0xFF);
  putByte(checksum, byteAt(checksum) - ((old ^ 0xFF) - old));
  return image;
}

// The file is put in place of the one named, as an editor or a copy on the line would, as soon
// as the parent has started its children: the parent has read and checked it by then, the
// children have barely begun.
TEST_F(CliTest, EveryLoggerGetsTheBytesTheParentReadAndChecked) {
  const std::string image = process::ReadFile(vek::build_paths::kEmbeddedImageFile);
  ASSERT_THAT(image, HasSubstr("class=26133"));
  const struct {
    const char* what;
    std::string replacement;
  } cases[] = {
      {"another image", WithFirstDataByteChanged(image)},
      {"a file whose header does not read", "bootloader=3\r\nclass=VEK720\r\n"},
  };
  ASSERT_NE(cases[0].replacement, image);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/update.fw", other = dir + "/other.fw";
    std::ofstream(path, std::ios::binary) << image;
    std::ofstream(other, std::ios::binary) << c.replacement;
    FileOpenCounter counter(path);
    ASSERT_TRUE(counter.Watching());
    SimProcess a, b;
    bool replaced = false;
    ProcessOptions o;
    o.onStart = [&](int pid) {
      if (WaitForChildren(pid, 2)) replaced = std::rename(other.c_str(), path.c_str()) == 0;
    };
    const auto r = Update({"--port", a.port(), b.port(), "--yes", "--file", path}, true, o);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(counter.Opens(), 1) << "the children read the file themselves";
    a.stop();
    b.stop();
    // Compared whole: a mismatch printed would be pages of bytes.
    EXPECT_TRUE(a.flash() == campaign::ExpectedAfterUpdate().blocks) << "the first logger holds another image";
    EXPECT_TRUE(b.flash() == campaign::ExpectedAfterUpdate().blocks) << "the second logger holds another image";
  }
}

// Ctrl-C goes to the whole process group, children that are still starting up included: they
// must end as cancelled, like a child that was running, not killed before their handlers are
// set, nor lose the stop to the handler they inherited for the moment between fork and exec.
// A stop the parent was started with ignored (nohup) stays ignored in the children.
TEST_F(CliTest, AStopWhileTheChildrenStartCancelsThem) {
  const struct {
    const char* what;
    int sig;
    std::vector<int> ignored;
    int exitCode;
    const char* childEnd;
  } cases[] = {
      {"Ctrl-C", SIGINT, {}, 20, "FAILED (exit status 20)"},
      {"kill of the group", SIGTERM, {}, 20, "FAILED (exit status 20)"},
      {"a closed terminal", SIGHUP, {}, 20, "FAILED (exit status 20)"},
      {"a closed terminal under nohup", SIGHUP, {SIGHUP}, 0, "updated (exit status 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimProcess a, b;
    bool sent = false;
    ProcessOptions o;
    o.ignoredSignals = c.ignored;
    // The runner made the parent the leader of a process group of its own, as a shell does.
    o.onStart = [&](int pid) {
      if (WaitForChildren(pid, 2)) sent = kill(-pid, c.sig) == 0;
    };
    const auto r = Update({"--port", a.port(), b.port(), "--yes"}, false, o);
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(Count(r.out, c.childEnd), 2) << r.out;
  }
}

// Started with standard descriptors closed, the parent's own pipes could come out as those
// numbers, the write end for a child's output even as 1 itself. Every child's report must
// still reach the parent (a child whose output was lost says so on standard error), and the
// loggers be updated; the parent's own output goes to the null device in place of the closed
// one, so nothing is lost to complain of.
TEST_F(CliTest, ChildrenReachTheParentWhateverItsStandardDescriptors) {
  const struct {
    const char* closed;
    bool errorOpen;
  } cases[] = {
      {"1>&-", true},
      {"0<&- 1>&-", true},
      {"0<&- 1>&- 2>&-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed);
    SimProcess a, b;
    ProcessOptions o;
    o.env.push_back("XDG_CONFIG_HOME=" + dir + "/normal");
    const auto r = RunProcess({"/bin/sh", "-c", std::string("exec \"$@\" ") + c.closed, "sh", vek::build_paths::kUpdate,
                               "--yes", "--port", a.port(), b.port()},
                              o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.errorOpen) {
      EXPECT_EQ(r.err, "");
    }
    a.stop();
    b.stop();
    // Compared whole: a mismatch printed would be pages of bytes.
    EXPECT_TRUE(a.flash() == campaign::ExpectedAfterUpdate().blocks) << "the first logger holds another image";
    EXPECT_TRUE(b.flash() == campaign::ExpectedAfterUpdate().blocks) << "the second logger holds another image";
  }
}

}  // namespace
}  // namespace vek::test
