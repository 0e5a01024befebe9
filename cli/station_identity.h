// The identity poll of an idle station slot: one identify frame, a bounded wait for its
// answer, the port closed again. It tells whether a logger is there and what it runs, so that
// a fixture whose adapter stays plugged finds its next unit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "station/station.h"

namespace vek::cli {

// "V3.26": the form both the logger's version word and an image's header give.
std::string VersionText(int major, int minor);

// The identify frame's answer: the class and version, or nothing for a frame that fails its check.
std::optional<IdentityAnswer> ParseIdentityAnswer(const std::array<uint8_t, 8>& frame);

// Opens `device`, sends one identify frame, waits for its answer within the port's read time-out
// (about a fifth of a second) and closes the port. Nothing when the port cannot be opened or
// the logger does not answer right.
std::optional<IdentityAnswer> PollIdentity(const std::string& device);

}  // namespace vek::cli
