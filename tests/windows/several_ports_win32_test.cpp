// What the parent of several runs on Windows makes of its children's ends and of port names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "cli/several_ports_win32.h"
#include "ports/port_identity.h"

namespace vek::cli {
namespace {

TEST(ChildExitCodeWin32Test, AnExceptionIsNamedInHexAndNeverASuccess) {
  const struct {
    unsigned long code;
    int exitCode;
    const char* end;
  } cases[] = {
      {0, 0, "exit status 0"},
      {47, 47, "exit status 47"},
      {0xC0000005UL, 1, "ended by exception 0xC0000005"},  // access violation
      {0xC0000409UL, 1, "ended by exception 0xC0000409"},  // stack buffer overrun, abort()
      {0x80000003UL, 1, "ended by exception 0x80000003"},  // breakpoint
  };
  for (const auto& c : cases) {
    PortRun run;
    DescribeExitCode(c.code, run);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.end;
    EXPECT_EQ(run.end, c.end);
  }
}

TEST(PortIdentityWin32Test, NamesOfOnePortAreFound) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(FindSamePort({"COM3", "COM4", "com3"}), (Pair{{"COM3", "com3"}}));
  EXPECT_EQ(FindSamePort({"\\\\.\\COM12", "COM12"}), (Pair{{"\\\\.\\COM12", "COM12"}}));
  EXPECT_EQ(FindSamePort({"COM1", "COM10", "COM11"}), std::nullopt);
}

}  // namespace
}  // namespace vek::cli
