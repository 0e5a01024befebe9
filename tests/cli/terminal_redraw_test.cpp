// The redraw in place as bytes: the cursor goes back up over the last draw, each line is
// cleared before it is written, lines the last draw had more are cleared, at most five draws
// a second with the last always made, and the width a draw is given spares the last column.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/terminal_redraw.h"

namespace vek::cli {
namespace {

using namespace std::chrono_literals;
using Clock = TerminalRedraw::Clock;

// A redraw into memory, with a clock and a terminal size the test sets.
struct Fixture {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  Clock::time_point now{};
  TerminalSize terminal{40, 24};
  std::vector<int> widths;  // the width each draw was given
  TerminalRedraw redraw{out, [this] { return terminal; }, [this] { return now; }};

  ~Fixture() {
    std::fclose(out);
    std::free(buffer);
  }
  // What was written since the last call.
  std::string Taken() {
    std::fflush(out);
    std::string text(buffer, size);
    std::rewind(out);
    size = 0;
    return text;
  }
  bool Draw(std::vector<std::string> lines, bool final = false) {
    return redraw.Draw(
        [&](int width) {
          widths.push_back(width);
          return lines;
        },
        final);
  }
};

TEST(TerminalRedrawTest, EachDrawGoesBackOverTheLastAndClearsEveryLine) {
  Fixture f;
  ASSERT_NE(f.out, nullptr);
  ASSERT_TRUE(f.Draw({"A  updating 42%", "B  waiting", "total"}));
  EXPECT_EQ(f.Taken(), "\r\033[2KA  updating 42%\n\r\033[2KB  waiting\n\r\033[2Ktotal\n");
  f.now += 250ms;
  ASSERT_TRUE(f.Draw({"A  passed", "B  waiting", "total 1"}));
  EXPECT_EQ(f.Taken(), "\r\033[3A\r\033[2KA  passed\n\r\033[2KB  waiting\n\r\033[2Ktotal 1\n");
  // One line fewer: what stood below is cleared away.
  f.now += 250ms;
  ASSERT_TRUE(f.Draw({"A  passed", "total 1"}));
  EXPECT_EQ(f.Taken(), "\r\033[3A\r\033[2KA  passed\n\r\033[2Ktotal 1\n\033[J");
  f.now += 250ms;
  ASSERT_TRUE(f.Draw({"x"}));
  EXPECT_EQ(f.Taken(), "\r\033[2A\r\033[2Kx\n\033[J");
}

// A message takes the table's place and scrolls up; the table comes back below it at once,
// whatever the rate, not over the message.
TEST(TerminalRedrawTest, AMessageGoesAboveTheTableWhichIsDrawnAgainBelowIt) {
  Fixture f;
  ASSERT_NE(f.out, nullptr);
  ASSERT_TRUE(f.Draw({"A  updating", "total"}));
  f.Taken();
  f.redraw.Above("slot A: a hint");
  EXPECT_EQ(f.Taken(), "\r\033[2A\033[Jslot A: a hint\n");
  ASSERT_TRUE(f.Draw({"A  updating", "total"})) << "held back by the rate";
  EXPECT_EQ(f.Taken(), "\r\033[2KA  updating\n\r\033[2Ktotal\n");
  // Before any table: only the line.
  Fixture g;
  g.redraw.Above("first");
  EXPECT_EQ(g.Taken(), "first\n");
}

TEST(TerminalRedrawTest, AtMostFiveDrawsASecondAndTheLastAlways) {
  Fixture f;
  const struct {
    Clock::duration after;  // since the case before
    bool final;
    bool draws;
  } steps[] = {
      {0ms, false, true},   {50ms, false, false}, {100ms, false, false}, {60ms, false, true},
      {199ms, false, false}, {1ms, false, true},  {10ms, true, true},    {0ms, true, true},
  };
  int n = 0;
  for (const auto& s : steps) {
    f.now += s.after;
    EXPECT_EQ(f.Draw({"line " + std::to_string(n)}, s.final), s.draws) << "step " << n;
    EXPECT_EQ(f.Taken().empty(), !s.draws) << "step " << n;
    ++n;
  }
}

TEST(TerminalRedrawTest, TheWidthIsReadAtEachDrawAndSparesTheLastColumn) {
  Fixture f;
  f.Draw({"a"});
  f.terminal.columns = 120;
  f.now += 1s;
  f.Draw({"a"});
  f.terminal.columns = 1;
  f.now += 1s;
  f.Draw({"a"});
  EXPECT_EQ(f.widths, (std::vector<int>{39, 119, 1}));
}

TEST(TerminalRedrawTest, LinesTallerThanTheTerminalKeepTheFirstAndTheLast) {
  Fixture f;
  f.terminal.rows = 4;
  f.Draw({"head", "1", "2", "3", "4", "totals"});
  EXPECT_EQ(f.Taken(), "\r\033[2Khead\n\r\033[2K1\n\r\033[2Ktotals\n");
  f.now += 1s;
  f.Draw({"head", "1", "2", "3", "4", "totals"});
  EXPECT_EQ(f.Taken().rfind("\r\033[3A", 0), 0u) << "back over the three lines shown, not six";
}

// The width of lines printed once is read at the first look and again only after SIGWINCH,
// which a terminal sends its programs when it is resized.
TEST(TerminalColumnsTest, ReadAtTheStartAndAgainAfterSigwinch) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::FILE* terminal = ::fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  const auto resize = [&](unsigned short columns) {
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  };
  ::raise(SIGWINCH);  // as if it had been resized before: the first look reads it in any case
  EXPECT_EQ(TerminalColumns(terminal), 100);
  resize(50);
  EXPECT_EQ(TerminalColumns(terminal), 100) << "read again without a SIGWINCH";
  ::raise(SIGWINCH);
  EXPECT_EQ(TerminalColumns(terminal), 50);
  EXPECT_EQ(TerminalColumns(terminal), 50);
  std::fclose(terminal);
  ::close(master);
}

}  // namespace
}  // namespace vek::cli
