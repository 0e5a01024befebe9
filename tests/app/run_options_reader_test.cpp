// The internal-mode switch and the key:value parameters.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/run_options_reader.h"
#include "link/run_options.h"

namespace vek {
namespace {

TEST(GetParamValueTest, MatchingRules) {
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

class ApplyRunOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunOptions(); }
  void TearDown() override { ResetRunOptions(); }
};

TEST_F(ApplyRunOptionsTest, InternalOptionsAreReadOnlyInInternalMode) {
  const std::vector<std::string> args{"prog", "CC:-", "cf:-", "cp:-", "f:+", "mf:+"};
  ApplyRunOptions(args, false);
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
    ResetRunOptions();
    ApplyRunOptions(c.args, true);
    EXPECT_EQ(ExpertLevel, c.level) << c.args.back();
  }
  ResetRunOptions();
  ApplyRunOptions({"prog", "cc:--"}, true);
  EXPECT_TRUE(CheckClass) << "values are compared whole";
}

TEST(IsInternalTest, ReadsTheUserSetting) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  struct Case {
    const char* content;  // nullptr: no file at all
    bool internal;
  } cases[] = {{nullptr, false},
               {"[General]\nintern=9173\n", true},
               {"[General]\nintern=9174\n", false},
               {"[General]\nintern=abc\n", false},
               {"[General]\nother=9173\n", false}};
  int n = 0;
  for (const auto& c : cases) {
    // A directory of its own for each case: Qt caches what it read from a settings file.
    const std::string dir = root.path().toStdString() + "/" + std::to_string(n++);
    std::filesystem::create_directories(dir + "/Pelmarine");
    if (c.content) std::ofstream(dir + "/Pelmarine/Vek.conf") << c.content;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir));
    EXPECT_EQ(IsInternal(), c.internal) << (c.content ? c.content : "no file");
  }
}

}  // namespace
}  // namespace vek
