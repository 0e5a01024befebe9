// A program of this build tree run by a Win32 test with the standard handles it chooses: each
// one given as it is (none, an invalid value, the test's own), or a pipe whose text comes back.
#pragma once

#include "firmware/windows_prelude.h"

#include <optional>
#include <string>

namespace vek::test {

// `relative` (backslashes) from the folder of this test program.
std::wstring BesideThisProgram(const std::wstring& relative);

struct ChildHandles {
  // Each left empty: standard input from NUL; standard output and error into pipes.
  std::optional<HANDLE> input;
  std::optional<HANDLE> output;
  std::optional<HANDLE> error;
};

struct ChildEnd {
  bool started = false;
  DWORD exitCode = 1;
  std::string out;  // what came through the pipes
  std::string err;
};

// Starts `program` with `arguments` and the inheritable handles passed on, as vek720-update
// starts its children; reads both pipes at once (a full one would hold the child up) and waits
// for its end, failing the test after a time only a hang takes.
ChildEnd RunChild(const std::wstring& program, const std::wstring& arguments, const ChildHandles& handles = {});

}  // namespace vek::test
