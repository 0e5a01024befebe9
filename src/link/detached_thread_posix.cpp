// See detached_thread.h for the contract.
#include <system_error>
#include <thread>

#include "link/detached_thread.h"

namespace vek {

bool StartDetachedThread(void (*fn)(void*), void* arg) noexcept {
  try {
    std::thread(fn, arg).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vek
