// The station on Windows: slots named by their COM port found in the registry's port map, one
// child per unit in a process group of its own (so that the console's Ctrl-C reaches only the
// station, which decides what to pass on), each child's output read by a thread of its own into
// one queue, the stops counted by a console control handler, and the retry key read from the
// console's input with its echo and line editing off.
#include "firmware/windows_prelude.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "cli/console.h"
#include "cli/several_ports_win32.h"
#include "cli/station_run.h"
#include "cli/station_run_system.h"

namespace vek::cli {

namespace {

// How long one wait lasts at most while the retry key is read: the console's input has no
// place in the queue the children's readers fill, so it is looked at this often.
constexpr std::chrono::milliseconds kKeyInterval{50};

std::atomic<int> g_stops{0};

// Runs on a thread Windows starts for the event; claiming it keeps the station alive to count
// it. Closing the console or logging off is left to the default handler.
BOOL WINAPI OnStationStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_stops.fetch_add(1);
  return TRUE;
}

// The console's input without echo and line editing, for the retry key, given back as it was
// on every way out. Ctrl-C stays a control event (processed input).
class ConsoleKeys {
 public:
  ConsoleKeys() {
    if (!IsTerminal(stdin)) return;
    input_ = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input_ == INVALID_HANDLE_VALUE || input_ == nullptr || !::GetConsoleMode(input_, &saved_)) return;
    const DWORD keys = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) | ENABLE_PROCESSED_INPUT;
    active_ = ::SetConsoleMode(input_, keys) != 0;
  }
  ~ConsoleKeys() {
    if (active_) ::SetConsoleMode(input_, saved_);
  }
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;
  bool active() const { return active_; }

  // The retry keys pressed since the last look; other input is read and dropped.
  int TakeRetries() {
    int retries = 0;
    DWORD waiting = 0;
    while (active_ && ::GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
      INPUT_RECORD records[16];
      DWORD read = 0;
      if (!::ReadConsoleInputW(input_, records, 16, &read) || read == 0) break;
      for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
        const wchar_t c = r.Event.KeyEvent.uChar.UnicodeChar;
        if (c == L'r' || c == L'R') retries += static_cast<int>(r.Event.KeyEvent.wRepeatCount);
      }
    }
    return retries;
  }

 private:
  HANDLE input_ = nullptr;
  DWORD saved_ = 0;
  bool active_ = false;
};

struct RunningChild {
  SpawnedChild spawned;
  std::thread reader;
};

class WindowsStation final : public StationSystem {
 public:
  WindowsStation() {
    havePath_ = OwnModulePath(program_);
    ::SetConsoleCtrlHandler(OnStationStop, TRUE);
  }

  // Every child ends before the station does; should one still run here (a way out the
  // driver did not plan), it is cancelled and waited for, so that no port stays open.
  ~WindowsStation() override {
    CancelChildren();
    for (auto& [slot, child] : children_) Finish(child);
    ::SetConsoleCtrlHandler(OnStationStop, FALSE);
  }
  WindowsStation(const WindowsStation&) = delete;
  WindowsStation& operator=(const WindowsStation&) = delete;

  bool KeysActive() const override { return keys_.active(); }
  int Stops() const override { return g_stops.load(); }
  long ProcessId() const override { return static_cast<long>(::GetCurrentProcessId()); }

  std::optional<std::string> FindDevice(const std::string& name, const std::vector<ListedPort>& ports) const override {
    std::string wanted = name;
    if (wanted.rfind("\\\\.\\", 0) == 0) wanted.erase(0, 4);
    for (const ListedPort& port : ports)
      if (::lstrcmpiA(port.port.c_str(), wanted.c_str()) == 0) return port.port;
    return std::nullopt;
  }

  // The firmware bytes' handle is inheritable; CreateProcessW passes it on with the pipe.
  bool StartChild(int slot, const std::vector<std::string>& arguments, const InheritedBytes*, bool withErrors,
                  std::string& why) override {
    if (!havePath_) {
      why = "cannot find the program's own path";
      return false;
    }
    RunningChild& child = children_[slot];
    if (!Spawn(child.spawned, program_, arguments, withErrors, why, CREATE_NEW_PROCESS_GROUP)) {
      children_.erase(slot);
      return false;
    }
    child.reader = std::thread([this, slot, output = child.spawned.output, process = child.spawned.process.hProcess] {
      Read(slot, output, process);
    });
    return true;
  }

  // A child in a group of its own gets a Ctrl-Break sent to its group, which its console
  // handler takes as the cancel (its logger left in its bootloader, its port closed). A
  // child that cannot be sent one (no console to share) is ended: its port closes with it.
  void CancelChildren() override {
    for (auto& [slot, child] : children_) {
      if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.spawned.process.dwProcessId))
        ::TerminateProcess(child.spawned.process.hProcess, static_cast<UINT>(kCancelledStatus));
    }
  }

  Happened Wait(std::chrono::milliseconds timeout) override {
    if (keys_.active() && timeout > kKeyInterval) timeout = kKeyInterval;
    Happened happened;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
      for (Arrival& a : queue_) {
        if (a.ended) happened.ended.emplace_back(a.slot, a.run);
        else happened.output.emplace_back(a.slot, std::move(a.bytes));
      }
      queue_.clear();
    }
    for (const auto& [slot, run] : happened.ended) {
      const auto child = children_.find(slot);
      if (child == children_.end()) continue;
      Finish(child->second);
      children_.erase(child);
    }
    happened.retries = keys_.TakeRetries();
    return happened;
  }

 private:
  // What the station reports of a child cancelled by force: what an update cancelled by its user
  // exits with.
  static constexpr int kCancelledStatus = 20;

  struct Arrival {
    int slot = -1;
    bool ended = false;
    std::string bytes;
    PortRun run;
  };

  // On the child's reader thread: its output as it comes, then its end once the pipe broke
  // (the child and with it the last write end gone) and the process is over.
  void Read(int slot, HANDLE output, HANDLE process) {
    std::string partial;
    ReadChildOutput(output, partial, [&](std::string& bytes) {
      // A CR at the end waits for its LF.
      const size_t keep = !bytes.empty() && bytes.back() == '\r' ? 1 : 0;
      Push({slot, false, bytes.substr(0, bytes.size() - keep), {}});
      bytes.erase(0, bytes.size() - keep);
    });
    Arrival end{slot, true, {}, {}};
    if (!partial.empty()) Push({slot, false, partial, {}});
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process, &code)) {
      DescribeExitCode(code, end.run);
    } else {
      end.run.exitCode = 1;
      end.run.end = "its end is unknown (GetExitCodeProcess failed, error " + std::to_string(::GetLastError()) + ")";
    }
    Push(std::move(end));
  }

  void Push(Arrival a) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(a));
    }
    arrived_.notify_one();
  }

  static void Finish(RunningChild& child) {
    if (child.reader.joinable()) child.reader.join();
    ::CloseHandle(child.spawned.output);
    ::CloseHandle(child.spawned.process.hThread);
    ::CloseHandle(child.spawned.process.hProcess);
  }

  std::wstring program_;
  bool havePath_ = false;
  ConsoleKeys keys_;
  std::map<int, RunningChild> children_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Arrival> queue_;
};

}  // namespace

int RunStation(const StationRunSettings& settings, std::FILE* out) {
  WindowsStation system;
  return RunStationOn(settings, out, system);
}

}  // namespace vek::cli
