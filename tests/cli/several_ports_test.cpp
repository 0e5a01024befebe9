// The command line each child of a several-port run gets: what the parent parsed, without
// the ports, in a form the child parses back to the same options.
#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/several_ports.h"

namespace vek::cli {
namespace {

struct Parsed {
  std::vector<std::string> ports;
  std::string file;
  bool yes = false, json = false;
  int maxRepeats = 10;
};

// The options of vek720-update that shape a child's run, declared as main() declares them.
void Declare(CLI::App& app, Parsed& p) {
  app.add_option("--port", p.ports);
  app.add_option("--report-label");
  app.add_option("--file", p.file);
  app.add_flag("--yes,-y", p.yes);
  app.add_flag("--json", p.json);
  app.add_option("--max-repeats", p.maxRepeats)->capture_default_str();
}

TEST(PassOnArgumentsTest, AChildParsesBackWhatTheParentParsedWithoutThePorts) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> passOn;
  } cases[] = {
      {{"--port", "A", "B", "--yes"}, {"--yes=true"}},
      {{"--port", "A", "--port", "B", "-y", "--json"}, {"--yes=true", "--json=true"}},
      {{"--port=A", "--max-repeats", "3", "--port", "B", "C"}, {"--max-repeats=3"}},
      {{"--port", "A", "B", "--file=-odd-name.fw"}, {"--file=-odd-name.fw"}},
      {{"--file=--port", "--port", "A", "B"}, {"--file=--port"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CLI::App parent;
    Parsed p;
    Declare(parent, p);
    std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());  // CLI11 takes them last first
    ASSERT_NO_THROW(parent.parse(reversed));
    const auto passOn = PassOnArguments(parent, {"--port", "--report-label"});
    EXPECT_EQ(passOn, c.passOn);

    CLI::App child;
    Parsed q;
    Declare(child, q);
    std::vector<std::string> childArgs = passOn;
    childArgs.insert(childArgs.end(), {"--port", "P"});
    std::reverse(childArgs.begin(), childArgs.end());
    ASSERT_NO_THROW(child.parse(childArgs));
    EXPECT_EQ(q.ports, std::vector<std::string>{"P"});
    EXPECT_EQ(q.file, p.file);
    EXPECT_EQ(q.yes, p.yes);
    EXPECT_EQ(q.json, p.json);
    EXPECT_EQ(q.maxRepeats, p.maxRepeats);
  }
}

}  // namespace
}  // namespace vek::cli
