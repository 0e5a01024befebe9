#include "support/scripted_worker.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "firmware/catalogue.h"
#include "link/evek.h"
#include "link/run_options.h"
#include "support/quiet_port.h"

namespace vek::test {

namespace {

using namespace std::chrono_literals;

// A worker that never ends would hang the test; this ends the wait loudly instead.
constexpr auto kDrainLimit = 20s;

// One condition variable serves both directions: workers announce that they hold, and the test
// announces the release.
struct Shared {
  std::mutex mutex;
  std::condition_variable released;
  bool isReleased = false;
  size_t held = 0;
  std::deque<WorkerScript> scripts;
  std::vector<WorkerStart> starts;
};

Shared& State() {
  static Shared* shared = new Shared;  // never freed: workers of a failed test may outlive it
  return *shared;
}

class ScriptedWorker final : public TCommThread {
 public:
  ScriptedWorker(NotificationTarget* hWindow, int32_t cmd, std::string sPort, WorkerScript script)
      : TCommThread(hWindow, cmd, std::move(sPort)), script_(std::move(script)) {}

 protected:
  std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t baud) override {
    if (script_.realOpen) return TCommThread::OpenPort(name, baud);
    if (!script_.portOpens) return nullptr;
    return std::make_unique<QuietPort>();
  }
  void Sleep(std::chrono::milliseconds) override {}
  void Process() override {
    if (script_.selectImage >= 0) SelectedImage = script_.selectImage;
    for (const auto& [code, value] : script_.posts) Post(code, value);
    if (script_.hold) {
      Shared& s = State();
      std::unique_lock lock(s.mutex);
      ++s.held;
      s.released.notify_all();
      s.released.wait(lock, [&] { return s.isReleased; });
    }
    if (script_.endWith != 0) throw EVek(script_.endWith);
  }

 private:
  WorkerScript script_;
};

}  // namespace

void ScriptedWorkers::Reset() {
  Shared& s = State();
  const std::lock_guard lock(s.mutex);
  s.isReleased = false;
  s.held = 0;
  s.scripts.clear();
  s.starts.clear();
}

void ScriptedWorkers::Queue(WorkerScript script) {
  Shared& s = State();
  const std::lock_guard lock(s.mutex);
  s.scripts.push_back(std::move(script));
}

void ScriptedWorkers::Release() {
  Shared& s = State();
  {
    // The flag changes under the mutex, so a worker about to wait cannot miss it. It stays set
    // until Reset, which lets later workers pass their hold.
    const std::lock_guard lock(s.mutex);
    s.isReleased = true;
  }
  s.released.notify_all();
}

std::vector<WorkerStart> ScriptedWorkers::Starts() {
  Shared& s = State();
  const std::lock_guard lock(s.mutex);
  return s.starts;
}

bool ScriptedWorkers::WaitUntilHeld(size_t count) {
  Shared& s = State();
  std::unique_lock lock(s.mutex);
  // `held` is not lowered by a release, so the count includes workers that have already gone on.
  return s.released.wait_for(lock, kDrainLimit, [&] { return s.held >= count; });
}

bool ScriptedWorkers::Drain() {
  Release();
  return TCommThread::WaitUntilNoneLive(kDrainLimit);
}

TCommThread* CreateScriptedWorker(NotificationTarget* hWindow, int32_t cmd, const std::string& sPort) {
  WorkerScript script;
  {
    // The start is recorded before the worker runs, so it shows SelectedImage as the window left
    // it, not as the script's Process sets it. With no script queued, the default one plays.
    Shared& s = State();
    const std::lock_guard lock(s.mutex);
    if (!s.scripts.empty()) {
      script = std::move(s.scripts.front());
      s.scripts.pop_front();
    }
    s.starts.push_back({cmd, sPort, CancelRequested.load(), ReadInfoOnly.load(), SelectedImage.load(),
                        LoadedFileLines.size()});
  }
  auto* worker = new ScriptedWorker(hWindow, cmd, sPort, std::move(script));
  worker->Resume();
  return worker;
}

}  // namespace vek::test
