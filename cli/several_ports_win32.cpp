// Children on Windows: CreateProcessW of this program's own module, one anonymous pipe per
// child for its standard output, drained by one thread per child. The children share the
// console, so Ctrl-C and Ctrl-Break reach each of them directly; the parent only has to stay
// alive through them to collect the exit statuses and print the summary.
#include "firmware/windows_prelude.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/exit_status.h"
#include "cli/several_ports_children.h"
#include "cli/several_ports_win32.h"
#include "firmware/utf16_win32.h"

namespace vek::cli {

namespace {

// Module paths may exceed MAX_PATH; the buffer grows up to this many characters.
constexpr DWORD kMaxModulePath = 32768;

BOOL WINAPI KeepRunningOnStop(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

std::string SystemMessage(const char* call) {
  return std::string(call) + " failed, error " + std::to_string(::GetLastError());
}

}  // namespace

bool OwnModulePath(std::wstring& path) {
  for (DWORD size = MAX_PATH; size <= kMaxModulePath; size *= 2) {
    path.resize(size);
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return false;
    if (length < size) {
      path.resize(length);
      return true;
    }
  }
  return false;
}

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it holds
// blanks or quotes, with the backslashes before a quote doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(2 * backslashes + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

struct Child {
  SpawnedChild spawned;
  std::thread reader;
};

}  // namespace

bool Spawn(SpawnedChild& c, const std::wstring& program, const std::vector<std::string>& childArgs, bool withErrors,
           std::string& why, DWORD creationFlags) {
  std::wstring commandLine;
  AppendQuoted(commandLine, program);
  for (const auto& arg : childArgs) {
    commandLine += L' ';
    // The arguments are UTF-8, as main() takes them from the wide command line.
    const std::optional<std::wstring> wide = Utf8ToUtf16(arg);
    if (!wide) {
      why = "an argument is not valid UTF-8";
      return false;
    }
    AppendQuoted(commandLine, *wide);
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    why = SystemMessage("CreatePipe");
    return false;
  }
  // Only the write end goes to the child; our end must not, or the pipe never reports its end.
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = withErrors ? writeEnd : ::GetStdHandle(STD_ERROR_HANDLE);
  // Children are started one after the other and each write end is closed at once, so no
  // child inherits another one's pipe.
  const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, creationFlags,
                                        nullptr, nullptr, &startup, &c.process);
  if (!started) why = SystemMessage("CreateProcessW");
  ::CloseHandle(writeEnd);
  if (!started) {
    ::CloseHandle(readEnd);
    return false;
  }
  c.output = readEnd;
  return true;
}

void DropCarriageReturns(std::string& text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
}

void ReadChildOutput(HANDLE output, std::string& partial, const std::function<void(std::string&)>& take) {
  char buf[4096];
  DWORD n = 0;
  // Ends with ERROR_BROKEN_PIPE once the child (and with it the last write end) is gone.
  while (::ReadFile(output, buf, sizeof buf, &n, nullptr) && n > 0) {
    partial.append(buf, n);
    DropCarriageReturns(partial);
    take(partial);
  }
}

namespace {

void Drain(HANDLE output, size_t index, const ChildOutput& to, std::mutex& outLock, std::atomic<size_t>& running) {
  std::string partial;
  ReadChildOutput(output, partial, [&](std::string& lines) {
    const std::lock_guard<std::mutex> lock(outLock);
    DeliverLines(to, index, lines, false);
  });
  const std::lock_guard<std::mutex> lock(outLock);
  DeliverLines(to, index, partial, true);
  running.fetch_sub(1);
}

// How often the caller's tick comes while the children run.
constexpr DWORD kTickMs = 200;

}  // namespace

void DescribeExitCode(unsigned long code, PortRun& run) {
  // A process that ends by an unhandled exception exits with its code (an NTSTATUS with the
  // top bit set, 0xC0000005 for an access violation); read as an int it would look like an
  // ordinary, negative status.
  if (code >= 0x80000000UL) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    run.exitCode = kExitFailure;
    run.end = std::string("ended by exception ") + hex;
    return;
  }
  run.exitCode = static_cast<int>(code);
  run.end = "exit status " + std::to_string(code);
}

// `handedOver` is an inheritable handle, which CreateProcessW passes on with the pipes' write
// ends (bInheritHandles): nothing to do for it here.
std::vector<PortRun> RunChildren(const std::vector<std::string>& ports, const std::vector<std::string>& passOn,
                                 const InheritedBytes* /*handedOver*/, const ChildOutput& output) {
  ::SetConsoleCtrlHandler(KeepRunningOnStop, TRUE);

  std::vector<PortRun> runs(ports.size());
  std::vector<Child> children(ports.size());
  std::mutex outLock;
  std::atomic<size_t> running{0};
  std::wstring program;
  const bool havePath = OwnModulePath(program);
  for (size_t i = 0; i < ports.size(); ++i) {
    runs[i].port = ports[i];
    std::string why = "cannot find the program's own path";
    if (!havePath || !Spawn(children[i].spawned, program, ChildArguments(passOn, ports[i]), output.withErrors, why)) {
      std::fprintf(stderr, "vek720-update: cannot start the update of %s: %s\n", ports[i].c_str(), why.c_str());
      runs[i].end = "not started: " + why;
      continue;
    }
    running.fetch_add(1);
    children[i].reader =
        std::thread(Drain, children[i].spawned.output, i, std::cref(output), std::ref(outLock), std::ref(running));
  }
  if (output.tick) {
    while (running.load() > 0) {
      ::Sleep(kTickMs);
      const std::lock_guard<std::mutex> lock(outLock);
      output.tick();
    }
  }

  for (size_t i = 0; i < children.size(); ++i) {
    Child& c = children[i];
    if (c.spawned.output == nullptr) continue;
    c.reader.join();
    ::CloseHandle(c.spawned.output);
    ::WaitForSingleObject(c.spawned.process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(c.spawned.process.hProcess, &code)) {
      DescribeExitCode(code, runs[i]);
    } else {
      runs[i].end = "its end is unknown (" + SystemMessage("GetExitCodeProcess") + ")";
    }
    ::CloseHandle(c.spawned.process.hThread);
    ::CloseHandle(c.spawned.process.hProcess);
  }
  return runs;
}

}  // namespace vek::cli
