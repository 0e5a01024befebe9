// vek720-update started as a script starts it, with its own settings directory: one that
// switches the internal mode on, one without it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/build_paths.h"
#include "process_runner.h"

namespace vek::test {

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vek-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_directories(dir + "/internal/Pelmarine");
    std::filesystem::create_directories(dir + "/normal");
    std::ofstream(dir + "/internal/Pelmarine/Vek.conf") << "[General]\nintern=9173\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  ProcessResult Update(std::vector<std::string> args, bool internal = false, ProcessOptions options = {}) {
    args.insert(args.begin(), vek::build_paths::kUpdate);
    options.env.push_back("XDG_CONFIG_HOME=" + dir + (internal ? "/internal" : "/normal"));
    // The update record of every run stays with the test, out of the user's own.
    options.env.push_back("XDG_STATE_HOME=" + dir + "/state");
    // Nor does the user's own port stand in for a test's missing --port (empty: not set).
    if (std::none_of(options.env.begin(), options.env.end(),
                     [](const std::string& e) { return e.starts_with("VEK720_PORT="); }))
      options.env.push_back("VEK720_PORT=");
    return RunProcess(args, options);
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string RecordPath() const { return dir + "/state/vek720/updates.jsonl"; }

  std::string dir;
};

}  // namespace vek::test
