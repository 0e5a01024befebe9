#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "app/running_mark.h"

namespace vek {

void MarkRunning() {
  // Never closed: Windows closes it when the process ends, however it ends. Several programs
  // may hold it at once; a failure only leaves the installers without the warning.
  ::CreateMutexW(nullptr, FALSE, VEK_RUNNING_MARK);
}

}  // namespace vek
