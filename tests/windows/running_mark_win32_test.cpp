// The running mark as the installers look for it: what each answer of OpenMutexW means, and the
// mark as a program leaves it, seen through Win32 itself.
#include "firmware/windows_prelude.h"
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/running_mark.h"

namespace vek {
namespace {

TEST(RunningMarkWin32Test, WhatALookForTheMarkMeans) {
  const struct {
    bool opened;
    DWORD error;
    bool running;
  } cases[] = {
      {true, ERROR_SUCCESS, true},
      // A handle is the answer, whatever a call before left in the last error.
      {true, ERROR_FILE_NOT_FOUND, true},
      {false, ERROR_FILE_NOT_FOUND, false},
      {false, ERROR_PATH_NOT_FOUND, false},
      // The mark of another user's program, or of ours run by another user.
      {false, ERROR_ACCESS_DENIED, true},
      // The name held by another kind of object, or a failure that tells nothing: the
      // program may hold its files open.
      {false, ERROR_INVALID_HANDLE, true},
      {false, ERROR_NOT_ENOUGH_MEMORY, true},
      {false, ERROR_SUCCESS, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MarkLookupSaysRunning(c.opened, c.error), c.running) << c.opened << " " << c.error;
}

// A mutex under `name` that only its owner may open, and the owner someone else (SYSTEM, as
// Wine lets any program make it; Windows would want a privilege for that): how the mark of a
// program run by another user looks to an installer. Wine, unlike Windows, grants an object's
// owner every right whatever its DACL says, so a DACL alone would not do.
HANDLE MarkOfAnotherUser(const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE mark = ::CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE);
  ::LocalFree(descriptor);
  return mark;
}

TEST(RunningMarkWin32Test, MarksAsAnInstallerFindsThem) {
  const std::wstring unique = L"VEK720RunningMarkTest." + std::to_wstring(::GetCurrentProcessId());
  for (const wchar_t* prefix : {L"", L"Global\\"}) {
    const std::wstring name = prefix + unique;
    EXPECT_FALSE(MarkHeld(name.c_str())) << "no one holds it yet";
    const HANDLE refused = MarkOfAnotherUser(name);
    ASSERT_NE(refused, nullptr) << ::GetLastError();
    const HANDLE look = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    const DWORD error = ::GetLastError();
    EXPECT_EQ(look, nullptr) << "the mark may be opened after all";
    if (look) ::CloseHandle(look);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(MarkHeld(name.c_str())) << "a mark that may not be opened is a program running";
    ::CloseHandle(refused);
    EXPECT_FALSE(MarkHeld(name.c_str())) << "the mark outlived its only holder";
  }
}

TEST(RunningMarkWin32Test, AProgramHoldsTheMarkUnderBothNames) {
  const auto& names = RunningMarkNames();
  EXPECT_EQ(std::wstring(names[1]), L"Global\\" + std::wstring(names[0]));
  MarkRunning();
  for (const wchar_t* name : names) {
    EXPECT_TRUE(MarkHeld(name));
    // Whoever looks may open it: a look refused would stand for a program of another user.
    const HANDLE look = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
    EXPECT_NE(look, nullptr) << ::GetLastError();
    if (look) ::CloseHandle(look);
  }
}

}  // namespace
}  // namespace vek
