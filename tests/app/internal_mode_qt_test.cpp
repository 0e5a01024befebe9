// The internal-mode switch as QSettings keeps it (a settings file on Linux).
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/run_options_reader.h"

namespace vek {
namespace {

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
