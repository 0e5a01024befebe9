#include "link/comm_thread.h"

#include <stdexcept>
#include <thread>

#include "link/detached_thread.h"
#include "link/evek.h"
#include "link/protocol.h"
#include "link/run_options.h"

namespace vek {

TCommThreadClass CommThreadClass = &CreateCommThread<TCommThread>;

namespace {
std::atomic<int> g_liveWorkers{0};
// How often WaitUntilNoneLive looks again.
constexpr std::chrono::milliseconds kLivePollInterval{5};
}  // namespace

TCommThread::TCommThread(NotificationTarget* hWindow, int32_t cmd, std::string sPort)
    : FCmd(cmd), FhWindow(hWindow), FsPort(std::move(sPort)) {
  g_liveWorkers.fetch_add(1);
}

TCommThread::~TCommThread() { g_liveWorkers.fetch_sub(1); }

int TCommThread::LiveCount() { return g_liveWorkers.load(); }

bool TCommThread::WaitUntilNoneLive(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (LiveCount() > 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLivePollInterval);
  }
  return true;
}

void TCommThread::Resume() {
  if (!StartDetachedThread(&TCommThread::Run, this)) {
    // No thread, no run: still owe the front end its one final notification.
    Post(note::kError, 0);
    delete this;
  }
}

void TCommThread::Run(void* worker) {
  auto* self = static_cast<TCommThread*>(worker);
  self->Execute();
  delete self;
}

void TCommThread::Process() { throw std::logic_error("TCommThread has no operation of its own"); }

std::unique_ptr<SerialPort> TCommThread::OpenPort(const std::string& name, uint32_t baud) {
  return vek::OpenPort(name, baud, FOpenFailure);
}

void TCommThread::Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

void TCommThread::Post(int32_t code, int32_t value) const {
  if (FhWindow != nullptr) FhWindow->post(code, value);
}

void TCommThread::Execute() {
  try {
    // A stop that came after the front end's last look (as a repeat starts) ends the run here:
    // opening the port would already act on the line, and with the adapter pulled its failure
    // would hide the cancel.
    if (CancelRequested.load()) throw EVek(err::kCancelled);
    FhPort = OpenPort(FsPort, kLoggerBaud);
    if (!FhPort) {
      if (FhWindow != nullptr) FhWindow->portOpenFailed(FOpenFailure);
      throw EVek(err::kPortNotReady);
    }
    try {
      ResetProgress();
      SendCommand(false, protocol::kCmdWake, 0, 0, 0, 0, 0, 0);
      Sleep(kWakePause);
      SendCommand(false, protocol::kCmdWake, 0, 0, 0, 0, 0, 0);
      Sleep(kWakePause);
      Process();
    } catch (...) {
      // The final notification may make the front end open the port again at once.
      FhPort.reset();
      throw;
    }
    FhPort.reset();
    Post(note::kSuccess, FCmd);
  } catch (const EVek& e) {
    if (e.iException == err::kNoAnswer)
      Post(note::kCommunicationRepeat, FCmd);
    else
      Post(note::kError, e.iException);
  } catch (...) {
    // Anything else (a platform error, a bug) is a fatal error for the window, never a
    // crash of the process from a thread it cannot see.
    Post(note::kError, 0);
  }
}

void TCommThread::ResetProgress() { FnProgres = 0; }

void TCommThread::SetProgress(int32_t done, int32_t total) {
  int64_t percent = 0;
  if (total != 0) percent = static_cast<int64_t>(done) * 99 / total;
  if (percent < 0) percent = 0;
  if (percent > 99) percent = 99;
  if (percent != FnProgres) {
    FnProgres = static_cast<int32_t>(percent);
    Post(note::kProgress, FnProgres);
  }
}

}  // namespace vek
