// Stands in for a running program before the installer and the uninstaller under Wine: holds the
// running mark, says "holding" on stdout once an installer would see it, and ends when the file
// named on its command line appears (or after ten minutes, should the test that started it be
// gone). With --refused the mark is one the installer may not open, as the mark of a program run
// by another user looks to it: owned by SYSTEM and open to SYSTEM alone (Wine grants an
// object's owner every right whatever its DACL, so the owner must be someone else).
//   hold_running_mark [--refused] END_FILE
#include "firmware/windows_prelude.h"
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/running_mark.h"

namespace {

bool HoldRefusedMark() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  bool held = true;
  for (const wchar_t* name : vek::RunningMarkNames())
    held = ::CreateMutexExW(&attributes, name, 0, SYNCHRONIZE) != nullptr && held;
  ::LocalFree(descriptor);
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  const bool refused = argc == 3 && std::strcmp(argv[1], "--refused") == 0;
  if (argc != 2 && !refused) {
    std::fprintf(stderr, "usage: hold_running_mark [--refused] END_FILE\n");
    return 2;
  }
  const char* endFile = argv[argc - 1];
  if (refused) {
    if (!HoldRefusedMark()) {
      std::fprintf(stderr, "hold_running_mark: the refused mark could not be made: %lu\n", ::GetLastError());
      return 1;
    }
  } else {
    vek::MarkRunning();
  }
  for (const wchar_t* name : vek::RunningMarkNames()) {
    if (!vek::MarkHeld(name)) {
      std::fprintf(stderr, "hold_running_mark: the mark is not seen under %ls\n", name);
      return 1;
    }
  }
  std::printf("holding\n");
  std::fflush(stdout);
  using namespace std::chrono_literals;
  const auto giveUp = std::chrono::steady_clock::now() + 10min;
  while (::GetFileAttributesA(endFile) == INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(100ms);
  return 0;
}
