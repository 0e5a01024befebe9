// Runs a program for a test, without a terminal, and collects what it printed and how it ended.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vek::test {

struct ProcessResult {
  int exitCode = -1;  // 128 + signal when a signal ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

struct ProcessOptions {
  std::vector<std::string> env;  // "NAME=value" added to the environment, in place of an inherited NAME
  std::string input;             // written to standard input, which is then closed
  // Called once, from the test thread, when the program's standard output first contains this text.
  std::string waitFor;
  std::function<void(int pid)> onSeen;
  // Called once, from the test thread, right after the program was started and before any of
  // its output is read: to act while it starts up.
  std::function<void(int pid)> onStart;
  std::chrono::milliseconds bound{120000};  // killed after this long: a hang
  // Every signal starts at its default, but these, which start ignored, as a parent (nohup, a
  // supervisor, a wrapper) may leave them.
  std::vector<int> ignoredSignals;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

std::vector<std::string> SplitLines(const std::string& text);

// The children a process started, as the kernel lists them.
std::vector<int> ChildrenOf(int pid);

// Waits until `pid` has started `count` children (looking every millisecond, so that it acts
// while they are still starting up); false when it has not within `bound`.
bool WaitForChildren(int pid, size_t count, std::chrono::milliseconds bound = std::chrono::milliseconds{20000});

}  // namespace vek::test
