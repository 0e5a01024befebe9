// What IsTerminal calls a console: NUL is a character device as a console is, but nobody sits
// behind it to answer the question or watch a progress bar.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/console.h"

namespace vek::cli {
namespace {

struct ClosedFile {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, ClosedFile>;

TEST(IsTerminalTest, NoStreamThatIsNotAConsoleCountsAsOne) {
  wchar_t temp[MAX_PATH + 1];
  ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::wstring plainFile =
      std::wstring(temp) + L"vek-is-terminal-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::_pipe(pipeEnds, 64, _O_BINARY), 0);
  File pipeRead(::_fdopen(pipeEnds[0], "rb"));
  File pipeWrite(::_fdopen(pipeEnds[1], "wb"));

  const struct {
    const char* what;
    File stream;
  } cases[] = {
      {"NUL read (< NUL)", File(::_wfopen(L"NUL", L"rb"))},
      {"NUL written (> NUL)", File(::_wfopen(L"NUL", L"wb"))},
      {"a file", File(::_wfopen(plainFile.c_str(), L"w+b"))},
      {"a pipe's read end", std::move(pipeRead)},
      {"a pipe's write end", std::move(pipeWrite)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.stream, nullptr);
    EXPECT_FALSE(IsTerminal(c.stream.get()));
  }
  ::DeleteFileW(plainFile.c_str());
}

TEST(IsTerminalTest, AConsoleIsOne) {
  // A console of the suite's own, whatever it was started with (ctest's pipes, a terminal).
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console could be made: " << ::GetLastError();
  {
    // Wine without a display makes a console that has no modes (tests/stages/windows-test.sh
    // gives it Xvfb's).
    DWORD mode = 0;
    if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) {
      ::FreeConsole();
      GTEST_SKIP() << "the console made has no mode: " << ::GetLastError();
    }
  }
  {
    File input(::_wfopen(L"CONIN$", L"r"));
    // Read as well as write, as the standard handles of a console are: the console's mode is
    // read through the handle.
    File output(::_wfopen(L"CONOUT$", L"w+"));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(IsTerminal(input.get()));
    EXPECT_TRUE(IsTerminal(output.get()));
  }
  ::FreeConsole();
}

}  // namespace
}  // namespace vek::cli
