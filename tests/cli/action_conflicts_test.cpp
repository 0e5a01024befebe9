// The options that cannot share one command line, refused in one place whatever their order.
#include "cli/action_conflicts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vek::test {
namespace {

using ::testing::HasSubstr;

std::string Conflict(const std::set<std::string>& given) {
  return cli::ConflictingOptions([&given](const std::string& name) { return given.count(name) > 0; });
}

TEST(ConflictingOptionsTest, EveryTwoActionsAreRefusedNamingBoth) {
  const std::vector<std::string> actions = {"--list-ports", "--info", "--history", "--station"};
  for (std::size_t a = 0; a < actions.size(); ++a) {
    EXPECT_EQ(Conflict({actions[a]}), "") << actions[a] << " alone";
    for (std::size_t b = a + 1; b < actions.size(); ++b) {
      SCOPED_TRACE(actions[a] + " " + actions[b]);
      const std::string said = Conflict({actions[a], actions[b]});
      EXPECT_THAT(said, HasSubstr(actions[a] + " and " + actions[b] + " cannot go together"));
      EXPECT_THAT(said, HasSubstr("give one of them"));
    }
  }
  // Three at once: one message, of the first two in the order of --help.
  EXPECT_THAT(Conflict({"--station", "--history", "--info"}), HasSubstr("--info and --history cannot go together"));
}

TEST(ConflictingOptionsTest, APortOnlyWhereTheActionUsesOne) {
  const struct {
    std::set<std::string> given;
    const char* says;  // empty: they go together
  } cases[] = {
      {{"--list-ports", "--port"}, "--list-ports and --port cannot go together"},
      {{"--info", "--port"}, "--info and --port cannot go together"},
      {{"--station", "--port"}, "--station takes its ports as --slot NAME or --any-port, not --port"},
      {{"--history", "--port"}, ""},  // the entries of that port
      {{"--port"}, ""},               // an update
      {{"--list-ports", "--json"}, ""},
      {{"--info", "--file"}, ""},
      {{"--history", "--json", "--since"}, ""},
      {{}, ""},
      // Two actions are said before the port.
      {{"--list-ports", "--info", "--port"}, "--list-ports and --info cannot go together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    if (*c.says == '\0')
      EXPECT_EQ(Conflict(c.given), "");
    else
      EXPECT_THAT(Conflict(c.given), HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace vek::test
