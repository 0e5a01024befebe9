// What the Windows half of several-port runs decides on its own, open to tests, and how it
// starts a child, which the station's units share.
#pragma once

#include "firmware/windows_prelude.h"

#include <functional>
#include <string>
#include <vector>

#include "cli/several_ports_children.h"

namespace vek::cli {

// Fills `run`'s exit code and end from a child's exit code (GetExitCodeProcess).
void DescribeExitCode(unsigned long code, PortRun& run);

// This program's own module path; false when it cannot be had.
bool OwnModulePath(std::wstring& path);

// A started child: its process and thread, and the read end of its standard output.
struct SpawnedChild {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;
};

// Starts `program` with `childArgs` (UTF-8), its standard output into a pipe of ours; with
// `withErrors` its standard error too. Inheritable handles (the firmware bytes) pass on.
// `creationFlags` go to CreateProcessW as they are (CREATE_NEW_PROCESS_GROUP for a child that
// must not get the console's Ctrl-C).
bool Spawn(SpawnedChild& c, const std::wstring& program, const std::vector<std::string>& childArgs, bool withErrors,
           std::string& why, DWORD creationFlags = 0);

// A child's standard output is in text mode, so its lines end in CR LF; our own text-mode
// output adds the CR again, so it goes here. A CR at the end of `text` stays until its LF came.
void DropCarriageReturns(std::string& text);

// Reads a child's output until its pipe breaks (the child, and with it the last write end,
// gone): after each read `take` gets what came so far, its CR LFs made LFs, and keeps in it
// what it leaves for later; what is left at the end stays in `partial` for the caller.
void ReadChildOutput(HANDLE output, std::string& partial, const std::function<void(std::string&)>& take);

}  // namespace vek::cli
