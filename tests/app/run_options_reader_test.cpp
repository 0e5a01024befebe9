// The key:value parameters of the command line and the run options they set.
#include <gtest/gtest.h>

#include "app/run_options_reader.h"
#include "link/run_options.h"

namespace vek {
namespace {

TEST(GetParamValueTest, MatchingRules) {
  // Longer than the 1000 characters that GetParamValue hands back: of these 1200 the last 200 are
  // dropped.
  const std::string longValue(1200, 'x');
  struct Case {
    std::vector<std::string> args;
    const char* key;
    const char* fallback;
    std::string expected;
  } cases[] = {
      {{"prog", "cc:-"}, "cc:", "", "-"},
      {{"prog", "CC:-"}, "cc:", "", "-"},                 // case of A-Z ignored
      {{"prog", "cc:"}, "cc:", "dflt", "dflt"},           // key alone does not match
      {{"prog", "mf:+", "mf:-"}, "mf:", "", "+"},         // first match wins
      {{"mf:+"}, "mf:", "", ""},                          // the program's own path is skipped
      {{"prog", "mfx+"}, "mf:", "", ""},                  // third character is not the colon
      {{"prog", "f:" + longValue}, "f:", "", std::string(1000, 'x')},
      {{"prog", "f:+", "cc:a=b"}, "cc:", "", "a=b"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetParamValue(c.args, c.key, c.fallback), c.expected) << c.args.back();
}

// The options are globals, so they go back to their defaults before each test and again after it,
// for whatever test runs next in the same program.
class ApplyRunOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunOptions(); }
  void TearDown() override { ResetRunOptions(); }
};

TEST_F(ApplyRunOptionsTest, InternalOptionsAreReadOnlyInInternalMode) {
  const std::vector<std::string> args{"prog", "CC:-", "cf:-", "cp:-", "f:+", "mf:+"};
  ApplyRunOptions(args, false);
  // These are the values a reset leaves: all three checks on and level 0. The cc:, cf:, cp: and f:
  // arguments were given but have no effect outside internal mode.
  EXPECT_TRUE(CheckClass && CheckFirmware && CheckPlatform);
  EXPECT_EQ(ExpertLevel, 0);
  EXPECT_TRUE(FormatMemory) << "mf: works in the normal mode too";

  ResetRunOptions();
  ApplyRunOptions(args, true);
  EXPECT_FALSE(CheckClass || CheckFirmware || CheckPlatform);
  EXPECT_EQ(ExpertLevel, 2);
}

TEST_F(ApplyRunOptionsTest, ExpertLevelInInternalMode) {
  struct Case {
    std::vector<std::string> args;
    int level;
  } cases[] = {{{"prog"}, 1}, {{"prog", "f:-"}, 1}, {{"prog", "f:++"}, 1}, {{"prog", "f:+"}, 2}};
  for (const auto& c : cases) {
    // Without a reset, an option set by one case could carry over into the next.
    ResetRunOptions();
    ApplyRunOptions(c.args, true);
    EXPECT_EQ(ExpertLevel, c.level) << c.args.back();
  }
  ResetRunOptions();
  ApplyRunOptions({"prog", "cc:--"}, true);
  EXPECT_TRUE(CheckClass) << "values are compared whole";
}

}  // namespace
}  // namespace vek
