// --help as a person writes it: the layout on a small command line of its own, and the help of
// both programs as a user and help2man read it.
#include "cli/help_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "process/build_paths.h"
#include "process_runner.h"

namespace vek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::size_t Columns(const std::string& line) {
  std::size_t columns = 0;
  for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

TEST(WrapHelpTest, BreaksAtBlanksWithinTheWidthAndKeepsTheColumn) {
  const struct {
    const char* name;
    std::string first, text;
    std::size_t indent, width;
    std::string wrapped;
  } cases[] = {
      {"fits on the first line", "  --a", "short help", 10, 40, "  --a     short help\n"},
      {"wrapped under the column", "  --a", "one two three four", 8, 18, "  --a   one two\n        three four\n"},
      {"exactly the width stays on the line", "  --a", "one two", 7, 14, "  --a  one two\n"},
      {"a line feed breaks", "  --a", "one\ntwo", 7, 40, "  --a  one\n       two\n"},
      {"blanks do not pile up", "  --a", "one   two ", 7, 40, "  --a  one two\n"},
      // help2man needs two blanks between an option and its help to tell them apart.
      {"a name that leaves one blank stands alone", "  --abc", "help", 8, 40, "  --abc\n        help\n"},
      {"a name with two blanks after it keeps its line", "  --ab", "help", 8, 40, "  --ab  help\n"},
      {"a word wider than the line stands alone", "  --a", "x 0123456789abcdef y", 7, 12,
       "  --a  x\n       0123456789abcdef\n       y\n"},
      {"no help", "  --a", "", 8, 40, "  --a\n"},
      {"a paragraph without a name", "", "one two three", 0, 8, "one two\nthree\n"},
      {"letters of several bytes count once", "  --a", "\xC3\xA4\xC3\xA4\xC3\xA4 b", 7, 12,
       "  --a  \xC3\xA4\xC3\xA4\xC3\xA4 b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::WrapHelp(c.first, c.text, c.indent, c.width), c.wrapped);
  }
}

// A command line of every kind of option the programs have, laid out whole.
TEST(HelpFormatterTest, ShowsNamesValuesAndDefaultsInWordsAndNoParserNotation) {
  CLI::App app{"Does a thing.", "tool"};
  app.formatter(std::make_shared<cli::HelpFormatter>());
  app.footer("Exit status:\n  0   done\n");
  int repeats = 10;
  std::vector<std::string> ports;
  std::string file, hidden, mode = "app";
  bool yes = false, none = false;
  unsigned count = 3;
  app.add_option("--port", ports, "Where it is")->type_name("PORT");
  app.add_flag("--yes,-y", yes, "Say yes");
  app.add_option("--repeats", repeats, "How often")->type_name("N")->capture_default_str();
  app.add_option("--count", count, "How many")->type_name("K")->check(CLI::PositiveNumber.description(""))
      ->capture_default_str();
  app.add_option("--mode", mode, "app or bootloader")->type_name("MODE")
      ->check(CLI::IsMember({"app", "bootloader"}).description(""))->capture_default_str();
  auto* record = app.add_option("--record", file, "Keep it there")->type_name("FILE")->group("Record");
  app.add_flag("--no-record", none, "Keep none")->excludes(record)->group("Record");
  app.add_option("--since", file, "With --record: from then on")->type_name("DATE")->needs(record)->group("Record");
  app.add_option("--secret", hidden)->group("");
  EXPECT_EQ(app.help(),
            "Usage: tool [OPTIONS]\n"
            "Does a thing.\n"
            "\n"
            "Options:\n"
            "  -h, --help                Print this help message and exit\n"
            "  --port PORT               Where it is\n"
            "  -y, --yes                 Say yes\n"
            "  --repeats N               How often (default 10)\n"
            "  --count K                 How many (default 3)\n"
            "  --mode MODE               app or bootloader (default app)\n"
            "\n"
            "Record:\n"
            "  --record FILE             Keep it there\n"
            "  --no-record               Keep none\n"
            "  --since DATE              With --record: from then on\n"
            "\n"
            "Exit status:\n"
            "  0   done\n");
}

struct Program {
  const char* id;  // of the test
  const char* name;
  const char* path;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramHelpTest : public ::testing::TestWithParam<Program> {};

// What a terminal of 80 columns (a Windows console too, kHelpWidth) and help2man get: no line
// that wraps, nothing of the option
// parser's own notation, and a help for every option shown.
TEST_P(ProgramHelpTest, ReadsAsWrittenWithinEightyColumns) {
  const ProcessResult r = RunProcess({GetParam().path, "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_THAT(r.out, HasSubstr("Usage: " + std::string(GetParam().name) + " "));
  EXPECT_EQ(r.err, "");
  // Its types, dependencies and repetition, and a default written after the value's name.
  const std::regex parserNotation(R"(INT:|TEXT|UINT|FLOAT|Excludes|Needs|REQUIRED|-h,--help|\[\d+\]| \.\.\.)");
  const std::regex defaultAfterValue(R"(^ +-\S+ \S*=[0-9a-z])");
  const std::regex optionWithoutHelp(R"(^  -[-\w]*( [^ ]+)?$)");
  const std::vector<std::string> lines = SplitLines(r.out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(Columns(line), cli::kHelpWidth) << line;
    EXPECT_FALSE(std::regex_search(line, parserNotation)) << line;
    EXPECT_FALSE(std::regex_search(line, defaultAfterValue)) << line;
    EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "blanks at the end of \"" << line << "\"";
    // An option on a line of its own is followed by its help, indented.
    if (std::regex_match(line, optionWithoutHelp)) {
      EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].starts_with(std::string(cli::kHelpColumn, ' '))) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramHelpTest,
                         ::testing::Values(Program{"Update", "vek720-update", build_paths::kUpdate},
                                           Program{"Sim", "vek720-sim", build_paths::kSim}),
                         [](const auto& program) { return std::string(program.param.id); });

// The options only the internal mode takes stand under their own heading, and only there.
TEST(UpdateHelpTest, InternalModeOptionsStandUnderTheirOwnHeading) {
  const ProcessResult r = RunProcess({build_paths::kUpdate, "--help"});
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = SplitLines(r.out);
  std::string group;
  std::vector<std::string> internal;
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == ':' && line.front() != ' ') group = line;
    if (line.empty()) group.clear();
    std::smatch option;
    if (!std::regex_search(line, option, std::regex(R"(^  (--[-a-z]+))"))) continue;
    const std::string name = option[1];
    const bool internalOnly = name == "--file" || name == "--read-info-only" || name.starts_with("--no-check-");
    EXPECT_EQ(group == "In the internal mode only:", internalOnly) << name << " under \"" << group << "\"";
    if (internalOnly) internal.push_back(name);
  }
  EXPECT_EQ(internal, (std::vector<std::string>{"--file", "--read-info-only", "--no-check-class",
                                                "--no-check-firmware", "--no-check-platform"}));
  // And the help says how the mode is switched on.
  EXPECT_THAT(r.out, HasSubstr("The internal mode is on when"));
}

}  // namespace
}  // namespace vek::test
