// A worker class for the window tests: a real TCommThread on its own thread whose port is a
// quiet stand-in and whose Process plays a script of notifications, so the window sees the
// same posts, final notifications and thread hand-overs as with the update worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/comm_thread.h"

namespace vek::test {

struct WorkerScript {
  // Posted one after the other from the worker's thread.
  std::vector<std::pair<int32_t, int32_t>> posts;
  // Blocks after the posts until ScriptedWorkers::Release (a run the test keeps going).
  bool hold = false;
  // How the run ends: 0 success (the base posts 0), else the EVek code it throws (30 makes
  // the base post 13, any other code 10 with it).
  int32_t endWith = 0;
  // False: the port does not open (the base posts 10 with error 10).
  bool portOpens = true;
  // True: the port is opened as the update worker opens it, failing as the system says.
  bool realOpen = false;
  // The image the worker chooses at the start of Process, as the update sequence does;
  // below 0: SelectedImage is left alone.
  int32_t selectImage = -1;

  WorkerScript& Post(int32_t code, int32_t value) {
    posts.emplace_back(code, value);
    return *this;
  }
  WorkerScript& Hold() {
    hold = true;
    return *this;
  }
  WorkerScript& EndWith(int32_t error) {
    endWith = error;
    return *this;
  }
  WorkerScript& Select(int32_t image) {
    selectImage = image;
    return *this;
  }
  WorkerScript& PortFails() {
    portOpens = false;
    return *this;
  }
  WorkerScript& OpensForReal() {
    realOpen = true;
    return *this;
  }
};

// What the window handed to one worker it created.
struct WorkerStart {
  int32_t cmd = 0;
  std::string port;
  bool cancelRequested = false;  // CancelRequested when the worker was created
  bool readInfoOnly = false;     // ReadInfoOnly when the worker was created
  int32_t selectedImage = 0;     // SelectedImage when the worker was created
  size_t loadedLines = 0;        // LoadedFileLines.size() when the worker was created
};

class ScriptedWorkers {
 public:
  // Forgets the scripts and the starts; the next workers play `WorkerScript{}` (success).
  static void Reset();
  // The script for the next worker created (queued; one per worker).
  static void Queue(WorkerScript script);
  // Waits until `count` workers in all have reached their hold (and so are past the wake
  // frames, which test CancelRequested). False after a time that only a hang exceeds.
  static bool WaitUntilHeld(size_t count);
  // Lets held workers end, and later ones not hold.
  static void Release();
  static std::vector<WorkerStart> Starts();
  // Releases the held workers and waits until every worker has freed itself.
  static bool Drain();
};

// The factory to put into CommThreadClass.
TCommThread* CreateScriptedWorker(NotificationTarget* hWindow, int32_t cmd, const std::string& sPort);

}  // namespace vek::test
