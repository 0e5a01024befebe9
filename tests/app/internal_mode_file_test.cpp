// The internal-mode switch in the Linux settings file: our reader and QSettings over the same
// files, where the file lives, and a settings file that is not a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if VEK_TEST_WITH_QSETTINGS
#include <QSettings>
#endif

#include "app/internal_mode_file.h"
#include "app/run_options_reader.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

// A fresh configuration folder per case (Qt caches what it read from a settings file), and
// XDG_CONFIG_HOME pointed at it while the case runs.
class ConfigFolders {
 public:
  ConfigFolders() {
    std::string pattern = (fs::temp_directory_path() / "vek-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a configuration folder");
    root_ = pattern;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
  }
  ~ConfigFolders() {
    if (saved_) ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ConfigFolders(const ConfigFolders&) = delete;
  ConfigFolders& operator=(const ConfigFolders&) = delete;

  // A new folder holding Pelmarine/Vek.conf with `content` (none when null), made current.
  fs::path Next(const char* content) {
    const fs::path home = root_ / std::to_string(count_++);
    fs::create_directories(home / "Pelmarine");
    if (content != nullptr) std::ofstream(home / "Pelmarine" / "Vek.conf", std::ios::binary) << content;
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return home;
  }

 private:
  fs::path root_;
  std::optional<std::string> saved_;
  int count_ = 0;
};

#if VEK_TEST_WITH_QSETTINGS
// The file as QSettings reads it: its value for "intern", as text, taken as a number.
bool QSettingsReadsInternal(const fs::path& configHome) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(configHome.string()));
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Pelmarine", "Vek");
  bool isInteger = false;
  const qlonglong code = settings.value("intern").toString().trimmed().toLongLong(&isInteger);
  return isInteger && code == kInternalModeCode;
}
#endif

TEST(InternalModeFileTest, OurReaderAndQSettingsOverTheSameFiles) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file at all
    bool internal;
    bool qsettings;
  } cases[] = {
      {"the number", "[General]\nintern=9173\n", true, true},
      {"no file", nullptr, false, false},
      {"another number", "[General]\nintern=9174\n", false, false},
      {"zero", "[General]\nintern=0\n", false, false},
      {"the number negated", "[General]\nintern=-9173\n", false, false},
      {"the number plus 2^32", "[General]\nintern=4294976469\n", false, false},
      {"text", "[General]\nintern=abc\n", false, false},
      {"the number and text", "[General]\nintern=9173abc\n", false, false},
      {"two numbers", "[General]\nintern=9173 9173\n", false, false},
      {"a fraction", "[General]\nintern=9173.0\n", false, false},
      {"hexadecimal", "[General]\nintern=0x23D5\n", false, false},
      {"a list", "[General]\nintern=9173, 1\n", false, false},
      {"empty", "[General]\nintern=\n", false, false},
      {"empty quotes", "[General]\nintern=\"\"\n", false, false},
      {"missing key", "[General]\nother=9173\n", false, false},
      {"key alone", "[General]\nintern\n", false, false},
      {"key in capitals", "[General]\nIntern=9173\n", false, false},
      {"commented out with ;", "[General]\n;intern=9173\n", false, false},
      {"commented out with #", "[General]\n#intern=9173\n", false, false},
      {"[General] absent", "intern=9173\n", true, true},
      {"only in another section", "[Other]\nintern=9173\n", false, false},
      {"QSettings' name of a group General", "[%General]\nintern=9173\n", false, false},
      {"[general]", "[general]\nintern=9173\n", true, true},
      {"[ General ]", "[ General ]\nintern=9173\n", true, true},
      {"another section after it", "[General]\nintern=9173\n[Other]\nintern=1\n", true, true},
      {"a later value", "[General]\nintern=1\nintern=9173\n", true, true},
      {"a later value off", "[General]\nintern=9173\nintern=1\n", false, false},
      {"a later [General] off", "[General]\nintern=9173\n[General]\nintern=1\n", false, false},
      {"top level, then [General]", "intern=1\n[General]\nintern=9173\n", true, true},
      {"quoted", "[General]\nintern=\"9173\"\n", true, true},
      {"quoted with spaces", "[General]\nintern=\" 9173 \"\n", true, true},
      {"spaces and tabs around", "[General]\n intern = 9173\t\n", true, true},
      {"a plus sign", "[General]\nintern=+9173\n", true, true},
      {"a leading zero", "[General]\nintern=09173\n", true, true},
      {"a comment after it", "[General]\nintern=9173 ; set by service\n", true, true},
      {"a byte-order mark", "\xEF\xBB\xBF[General]\nintern=9173\n", true, true},
      {"CR LF lines", "[General]\r\nintern=9173\r\n", true, true},
      // Where they part: lines that no writer of this setting produces. QSettings' typed
      // escapes (text, and its binary form of an int) and its quoting and continuation rules
      // are Qt's own; text typed as text is not the number, as on Windows.
      {"typed as text", "[General]\nintern=@String(9173)\n", false, true},
      {"Qt's binary form", "[General]\nintern=@Variant(\\0\\0\\0\\x2\\0\\0#\\xd5)\n", false, true},
      {"quotes in the middle", "[General]\nintern=\"91\"73\n", false, true},
      {"an unclosed quote", "[General]\nintern=\"9173\n", false, true},
      {"a backslash continuation", "[General]\nintern=91\\\n73\n", false, true},
      {"a comment without a space", "[General]\nintern=9173;note\n", false, true},
      // inih's: a colon for the equals sign, an indented line continuing the value.
      {"a colon", "[General]\nintern: 9173\n", true, false},
      {"an indented continuation", "[General]\nintern=1\n  9173\n", true, false},
  };
  ConfigFolders folders;
  for (const auto& c : cases) {
    const fs::path home = folders.Next(c.content);
    EXPECT_EQ(IsInternal(), c.internal) << c.what;
#if VEK_TEST_WITH_QSETTINGS
    EXPECT_EQ(QSettingsReadsInternal(home), c.qsettings) << c.what << " (QSettings)";
#else
    (void)home;
#endif
  }
}

TEST(InternalModeFileTest, WhereTheFileIs) {
  struct Case {
    const char* xdgConfigHome;
    const char* home;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/etc/xdg-user", "/home/tech", "/etc/xdg-user/Pelmarine/Vek.conf"},
      {nullptr, "/home/tech", "/home/tech/.config/Pelmarine/Vek.conf"},
      {"", "/home/tech", "/home/tech/.config/Pelmarine/Vek.conf"},
      {"config", "/home/tech", "/home/tech/.config/Pelmarine/Vek.conf"},  // relative: ignored
      {"/etc/xdg-user", nullptr, "/etc/xdg-user/Pelmarine/Vek.conf"},
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
      {"config", nullptr, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InternalModeFilePath(c.xdgConfigHome, c.home), c.expected)
        << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

// Opening a FIFO for reading waits for a writer: the program would hang at its start.
TEST(InternalModeFileTest, AFifoInPlaceOfTheFileIsNotWaitedOn) {
  ConfigFolders folders;
  const fs::path file = folders.Next(nullptr) / "Pelmarine" / "Vek.conf";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return InternalModeInFile(file); });
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader go
    if (writer >= 0) ::close(writer);
    FAIL() << "the reader waited on the FIFO";
  }
  EXPECT_FALSE(reading.get());
}

}  // namespace
}  // namespace vek
