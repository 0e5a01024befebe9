// A simulated logger with a scripted host in front of it, and its trace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logger_sim.h"
#include "sim_test_util.h"

namespace vek::sim::testing {

inline LoggerConfig InBootloader(BootloaderKind kind) {
  LoggerConfig config;
  config.startInBootloader = true;
  config.bootloader = kind;
  return config;
}

class LoggerFixture : public ::testing::Test {
 protected:
  void start(const LoggerConfig& config, const FaultSettings& faults = {}) {
    trace.clear();
    sim = std::make_unique<LoggerSim>(config, faults, [this](std::string_view line) { trace.emplace_back(line); });
    host = std::make_unique<Host>(Host{*sim});
  }

  // The answer's bytes as text, or nothing when the logger kept quiet.
  std::optional<std::string> ask(const std::vector<uint8_t>& message) {
    const auto actions = host->send(message);
    std::optional<std::string> answer;
    for (const auto& action : actions) {
      EXPECT_EQ(action.kind, SimAction::Kind::Send);
      EXPECT_FALSE(answer) << "more than one answer";
      answer = Text(action.bytes);
    }
    return answer;
  }
  std::optional<std::string> ask(std::string_view line) { return ask(Bytes(line)); }

  LoggerMode mode() const { return sim->model().mode(); }

  std::unique_ptr<LoggerSim> sim;
  std::unique_ptr<Host> host;
  std::vector<std::string> trace;
};

// The answer record's data bytes, or nothing when the text is no valid record.
inline std::optional<std::vector<uint8_t>> AnswerData(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  const auto record = ParseRecordLine(*answer);
  if (!record) return std::nullopt;
  return record->data;
}

}  // namespace vek::sim::testing
