/*
 * Runs a child program with chosen standard handles and collects its output and exit code.
 * RunChild makes a pipe for each output stream the caller left empty, starts the child, then
 * closes its own copies of the write ends before reading. The order matters: a read ends only when
 * no write handle is left open. Both pipes are drained before the exit code is fetched.
 */
#include "child_process_win32.h"

#include <gtest/gtest.h>

#include <thread>

namespace vek::test {

namespace {

constexpr DWORD kHangMs = 60000;

// A null handle means the caller supplied that stream itself, so its text stays empty.
std::string ReadAll(HANDLE from) {
  std::string text;
  if (from == nullptr) return text;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  return text;
}

// A pipe whose write end the child inherits; its read end stays here.
void OpenPipe(HANDLE& readEnd, HANDLE& writeEnd) {
  // This makes both ends inheritable; the read end has the flag taken off again below.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
}

void CloseIfOpen(HANDLE handle) {
  if (handle != nullptr) ::CloseHandle(handle);
}

}  // namespace

std::wstring BesideThisProgram(const std::wstring& relative) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  // The + 1 keeps the separator: C:\t\a.exe with x\b.exe gives C:\t\x\b.exe.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + relative;
}

ChildEnd RunChild(const std::wstring& program, const std::wstring& arguments, const ChildHandles& handles) {
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr, nul = nullptr;
  if (!handles.output) OpenPipe(outRead, outWrite);
  if (!handles.error) OpenPipe(errRead, errWrite);
  if (!handles.input) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // value_or tests whether a handle was given, not its value, so an explicit null or
  // INVALID_HANDLE_VALUE reaches the child unchanged.
  startup.hStdInput = handles.input.value_or(nul);
  startup.hStdOutput = handles.output.value_or(outWrite);
  startup.hStdError = handles.error.value_or(errWrite);
  // CreateProcessW may write into its command line, hence a mutable string; the quotes keep a path
  // with spaces as one argument.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  ChildEnd end;
  end.started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != 0;
  EXPECT_TRUE(end.started) << "CreateProcessW failed, error " << ::GetLastError();
  // Only the child holds the write ends now, so the reads end with it.
  CloseIfOpen(outWrite);
  CloseIfOpen(errWrite);
  CloseIfOpen(nul);
  std::thread errReader([&] { end.err = ReadAll(errRead); });
  end.out = ReadAll(outRead);
  // The thread writes end.err by reference, so it must finish before end is returned.
  errReader.join();
  if (end.started) {
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, kHangMs), WAIT_OBJECT_0) << "a hang";
    ::GetExitCodeProcess(process.hProcess, &end.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  CloseIfOpen(outRead);
  CloseIfOpen(errRead);
  return end;
}

}  // namespace vek::test
