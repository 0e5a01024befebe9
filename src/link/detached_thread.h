#pragma once
// A thread nobody joins: the worker owns itself and deletes itself at its end, as the window
// never waits for it.
//
// Contract, the same for both backends:
//   - fn(arg) runs exactly once on a new thread when this returns true, and never when it
//     returns false (no thread could be made); the caller then still owns arg;
//   - the new thread may start, run and end before this returns;
//   - nothing of the thread outlives fn but what the OS frees when it ends: no handle to
//     close, no join owed.
// POSIX: std::thread, detached. Windows: _beginthreadex and the handle closed at once, since
// detaching a std::thread of mingw-w64's winpthreads races with the thread's start: one thread
// in five hundred (one in two hundred under load) ended without running fn, seen under Wine,
// which would leave the window waiting for a final notification that never comes.

namespace vek {

bool StartDetachedThread(void (*fn)(void*), void* arg) noexcept;

}  // namespace vek
