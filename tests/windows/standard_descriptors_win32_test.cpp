// vek720-update started without a usable standard handle (a service or a scheduler that passed
// none): the missing one is replaced by NUL before anything is opened, so that what is written
// there is discarded, not failed, and the run says nothing was lost.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// The program of this build tree: cli/ beside tests/.
std::wstring UpdatePath() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"..\\..\\cli\\vek720-update.exe";
}

struct Ended {
  DWORD exitCode = 1;
  std::string out;
  std::string err;
};

enum class Stream { Input, Output, Error };

std::string ReadAll(HANDLE from) {
  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  return text;
}

// Runs vek720-update with `arguments`, the standard handle `missing` set to `given` (none, or
// an invalid value), the other outputs into pipes.
Ended RunWithout(Stream missing, HANDLE given, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inheritable, 0));
  EXPECT_TRUE(::CreatePipe(&errRead, &errWrite, &inheritable, 0));
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = missing == Stream::Input ? given : input;
  startup.hStdOutput = missing == Stream::Output ? given : outWrite;
  startup.hStdError = missing == Stream::Error ? given : errWrite;
  const std::wstring program = UpdatePath();
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
  EXPECT_TRUE(started) << "CreateProcessW failed, error " << ::GetLastError();
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  ::CloseHandle(input);
  Ended ended;
  // Both at once: a full pipe on one side would hold the program up.
  std::thread errReader([&] { ended.err = ReadAll(errRead); });
  ended.out = ReadAll(outRead);
  errReader.join();
  if (started) {
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "a hang";
    ::GetExitCodeProcess(process.hProcess, &ended.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  return ended;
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
    const Ended r = RunWithout(c.missing, c.given, L"--yes --port COM199");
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
