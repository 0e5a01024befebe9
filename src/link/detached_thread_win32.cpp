// See detached_thread.h for the contract.
#include "link/detached_thread.h"

#include <cstdint>
#include <new>

#include <process.h>
#include "firmware/windows_prelude.h"

namespace vek {
namespace {

struct Start {
  void (*fn)(void*);
  void* arg;
};

unsigned __stdcall ThreadMain(void* p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.fn(start.arg);
  return 0;
}

}  // namespace

bool StartDetachedThread(void (*fn)(void*), void* arg) noexcept {
  auto* start = new (std::nothrow) Start{fn, arg};
  if (start == nullptr) return false;
  // _beginthreadex, not CreateThread: the C runtime sets up its per-thread state.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadMain, start, 0, nullptr);
  if (handle == 0) {
    delete start;
    return false;
  }
  // A closed handle does not stop the thread; it only lets the OS free it once it ends.
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

}  // namespace vek
