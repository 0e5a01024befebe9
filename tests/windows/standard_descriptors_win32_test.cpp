// vek720-update started without a usable standard handle (a service or a scheduler that passed
// none): the missing one is replaced by NUL before anything is opened, so that what is written
// there is discarded, not failed, and the run says nothing was lost.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process_win32.h"

namespace {

using vek::test::BesideThisProgram;
using vek::test::ChildEnd;
using vek::test::ChildHandles;

enum class Stream { Input, Output, Error };

// Runs vek720-update of this build tree (cli/ beside tests/) with `arguments`, the standard
// handle `missing` set to `given` (none, or an invalid value), the other outputs into pipes.
ChildEnd RunWithout(Stream missing, HANDLE given, const std::wstring& arguments) {
  ChildHandles handles;
  if (missing == Stream::Input) handles.input = given;
  if (missing == Stream::Output) handles.output = given;
  if (missing == Stream::Error) handles.error = given;
  return vek::test::RunChild(BesideThisProgram(L"..\\..\\cli\\vek720-update.exe"), arguments, handles);
}

TEST(StandardHandlesWin32Test, AMissingOneIsReplacedNotWrittenThrough) {
  const struct {
    const char* what;
    Stream missing;
    HANDLE given;
  } cases[] = {
      {"no standard output", Stream::Output, nullptr},
      {"an invalid standard output", Stream::Output, INVALID_HANDLE_VALUE},
      {"no standard error", Stream::Error, nullptr},
      {"no standard input", Stream::Input, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A port that is not there: the run ends at once, with a report line on standard output
    // and the hint on standard error.
    const ChildEnd r = RunWithout(c.missing, c.given, L"--yes --port COM199");
    EXPECT_EQ(r.exitCode, 10u) << r.err;
    if (c.missing != Stream::Output) {
      EXPECT_NE(r.out.find("COM199"), std::string::npos) << r.out;
    }
    if (c.missing != Stream::Error) {
      EXPECT_NE(r.err.find("COM199"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("report lines were lost"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
