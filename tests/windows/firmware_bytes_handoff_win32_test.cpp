// The firmware bytes a several-port parent hands its children on Windows: a read-only file
// mapping whose handle a child started with bInheritHandles receives, as vek720-update's
// children do, and reads whole.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/firmware_bytes_handoff.h"

namespace vek::cli {
namespace {

// The helper built beside this test program.
std::wstring HelperPath() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"take_handed_bytes.exe";
}

struct ChildResult {
  DWORD exitCode = 1;
  std::string out;
};

// Starts the helper as RunChildren starts a child (inheritable handles passed on) and reads
// what it writes.
ChildResult RunHelper(const std::string& argument) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring program = HelperPath();
  std::wstring commandLine = L"\"" + program + L"\" " + std::wstring(argument.begin(), argument.end());
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
  ::CloseHandle(writeEnd);
  ChildResult result;
  EXPECT_TRUE(started) << "CreateProcessW failed, error " << ::GetLastError();
  if (started) {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) result.out.append(buf, n);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(readEnd);
  return result;
}

TEST(FirmwareBytesHandoffWin32Test, EveryChildTakesTheBytesUnchanged) {
  const std::string bytes("bootloader=3\r\nclass=26133\r\n\0\x1A:00000001FF\r\n", 42);
  std::string why;
  const auto copy = BytesForChildren::Make(bytes, why);
  ASSERT_NE(copy, nullptr) << why;
  for (int child = 0; child < 2; ++child) {
    SCOPED_TRACE(child);
    const ChildResult r = RunHelper(FormatInheritedBytes(copy->Inherited()));
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out, bytes);
  }
}

TEST(FirmwareBytesHandoffWin32Test, TheHandedHandleCannotWrite) {
  std::string why;
  const auto copy = BytesForChildren::Make("bootloader=3\r\n", why);
  ASSERT_NE(copy, nullptr) << why;
  const HANDLE mapping = reinterpret_cast<HANDLE>(copy->Inherited().handle);
  void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  EXPECT_EQ(view, nullptr) << "a child could change what the others flash";
  if (view != nullptr) ::UnmapViewOfFile(view);
}

TEST(FirmwareBytesHandoffWin32Test, AHandleWithoutTheBytesIsRefused) {
  std::string why;
  const auto copy = BytesForChildren::Make("bootloader=3\r\n", why);
  ASSERT_NE(copy, nullptr) << why;
  InheritedBytes tooMany = copy->Inherited();
  tooMany.size = 1 << 20;
  EXPECT_EQ(RunHelper(FormatInheritedBytes(tooMany)).exitCode, 1u);
  EXPECT_EQ(RunHelper("123456:10").exitCode, 1u) << "a handle the child never inherited";
}

}  // namespace
}  // namespace vek::cli
