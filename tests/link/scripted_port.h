// A serial port whose every answer and failure the test decides, and which remembers every
// byte the worker wrote. The script is shared so the test can read it after the worker
// (which owns the port) has gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/comm_thread.h"
#include "link/serial_port.h"

namespace vek::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct PortScript {
  std::mutex m;
  std::vector<Bytes> writes;              // every WriteFile call, as the worker handed it over
  std::deque<Bytes> replies;              // one per ReadFile call; none left means a time-out
  std::function<Bytes(const Bytes& lastWrite)> respond;  // when set, used instead of replies
  bool failClear = false, failPurge = false, failWrite = false, failRead = false;
  int shortWrites = 0;  // this many writes put out one byte less than asked
  int reads = 0, purges = 0;
  int opens = 0;                  // OpenPort calls, "missing" included
  std::function<void()> onOpen;   // called by OpenPort, as the port opens
  bool closed = false;

  std::vector<Bytes> Writes() {
    std::lock_guard l(m);
    return writes;
  }
};

class ScriptedPort final : public SerialPort {
 public:
  explicit ScriptedPort(std::shared_ptr<PortScript> s) : s_(std::move(s)) {}
  ~ScriptedPort() override {
    std::lock_guard l(s_->m);
    s_->closed = true;
  }
  bool ClearCommError() override {
    std::lock_guard l(s_->m);
    return !s_->failClear;
  }
  bool PurgeComm() override {
    std::lock_guard l(s_->m);
    ++s_->purges;
    return !s_->failPurge;
  }
  bool WriteFile(const uint8_t* data, uint32_t n, uint32_t& written) override {
    std::lock_guard l(s_->m);
    if (s_->failWrite) return false;
    written = n;
    if (s_->shortWrites > 0 && n > 0) {
      --s_->shortWrites;
      --written;
    }
    s_->writes.emplace_back(data, data + written);
    return true;
  }
  bool ReadFile(uint8_t* data, uint32_t n, uint32_t& got) override {
    std::lock_guard l(s_->m);
    ++s_->reads;
    got = 0;
    if (s_->failRead) return false;
    Bytes answer;
    if (s_->respond) {
      answer = s_->respond(s_->writes.empty() ? Bytes{} : s_->writes.back());
    } else if (!s_->replies.empty()) {
      answer = std::move(s_->replies.front());
      s_->replies.pop_front();
    }
    for (uint8_t b : answer) {
      if (got == n) break;
      data[got++] = b;
    }
    return true;
  }

 private:
  std::shared_ptr<PortScript> s_;
};

// A worker that runs on its own thread but talks to a scripted port and does not sleep:
// the pauses it would have made are recorded instead.
template <class Base>
class ScriptedWorker : public Base {
 public:
  ScriptedWorker(NotificationTarget* target, int32_t cmd, std::string port, std::shared_ptr<PortScript> script,
                 std::shared_ptr<std::vector<std::chrono::milliseconds>> sleeps)
      : Base(target, cmd, std::move(port)), script_(std::move(script)), sleeps_(std::move(sleeps)) {}

 protected:
  std::unique_ptr<SerialPort> OpenPort(const std::string& name, uint32_t) override {
    std::function<void()> onOpen;
    {
      std::lock_guard l(script_->m);
      ++script_->opens;
      onOpen = script_->onOpen;
    }
    if (onOpen) onOpen();
    if (name == "missing") return nullptr;
    return std::make_unique<ScriptedPort>(script_);
  }
  void Sleep(std::chrono::milliseconds ms) override {
    if (sleeps_) sleeps_->push_back(ms);
  }

 private:
  std::shared_ptr<PortScript> script_;
  std::shared_ptr<std::vector<std::chrono::milliseconds>> sleeps_;
};

}  // namespace vek::test
