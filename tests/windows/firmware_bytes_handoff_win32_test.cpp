// The firmware bytes a several-port parent hands its children on Windows: a read-only file
// mapping whose handle a child started with bInheritHandles receives, as vek720-update's
// children do, and reads whole.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process_win32.h"
#include "cli/firmware_bytes_handoff.h"

namespace vek::cli {
namespace {

// Starts the helper built beside this test program as RunChildren starts a child (inheritable
// handles passed on) and reads what it writes.
test::ChildEnd RunHelper(const std::string& argument) {
  test::ChildHandles handles;
  handles.input = ::GetStdHandle(STD_INPUT_HANDLE);
  handles.error = ::GetStdHandle(STD_ERROR_HANDLE);
  return test::RunChild(test::BesideThisProgram(L"take_handed_bytes.exe"),
                        std::wstring(argument.begin(), argument.end()), handles);
}

TEST(FirmwareBytesHandoffWin32Test, EveryChildTakesTheBytesUnchanged) {
  const std::string bytes("bootloader=3\r\nclass=26133\r\n\0\x1A:00000001FF\r\n", 42);
  std::string why;
  const auto copy = BytesForChildren::Make(bytes, why);
  ASSERT_NE(copy, nullptr) << why;
  for (int child = 0; child < 2; ++child) {
    SCOPED_TRACE(child);
    const test::ChildEnd r = RunHelper(FormatInheritedBytes(copy->Inherited()));
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out, bytes);
  }
}

TEST(FirmwareBytesHandoffWin32Test, TheHandedHandleCannotWrite) {
  std::string why;
  const auto copy = BytesForChildren::Make("bootloader=3\r\n", why);
  ASSERT_NE(copy, nullptr) << why;
  const HANDLE mapping = reinterpret_cast<HANDLE>(copy->Inherited().handle);
  void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  EXPECT_EQ(view, nullptr) << "a child could change what the others flash";
  if (view != nullptr) ::UnmapViewOfFile(view);
}

TEST(FirmwareBytesHandoffWin32Test, AHandleWithoutTheBytesIsRefused) {
  std::string why;
  const auto copy = BytesForChildren::Make("bootloader=3\r\n", why);
  ASSERT_NE(copy, nullptr) << why;
  InheritedBytes tooMany = copy->Inherited();
  // Claims 1,048,576 bytes for a mapping made from 14.
  tooMany.size = 1 << 20;
  EXPECT_EQ(RunHelper(FormatInheritedBytes(tooMany)).exitCode, 1u);
  EXPECT_EQ(RunHelper("123456:10").exitCode, 1u) << "a handle the child never inherited";
}

}  // namespace
}  // namespace vek::cli
