// What every --json object of vek720-update shares: the version of its shape ("schema"), one
// word for its kind ("type") and when it was made ("time", ISO 8601 UTC with milliseconds), so
// that a script can read a run, a port listing, the images and a station alike. The shapes
// are written down in docs/vek720-update-events.schema.json, which ships with the program and
// which a test holds the program's output to: a field that changes its meaning or goes raises
// kJsonSchema there and here.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ports/adapter_identity.h"

namespace vek::cli {

inline constexpr int kJsonSchema = 1;

// {"schema": 1, "type": type, "time": "2027-01-02T19:00:00.123Z"}, for the caller to fill.
nlohmann::json JsonObject(std::string_view type, std::chrono::system_clock::time_point at);

// The adapter of a port as an "adapter" object: its device and the fields the system told,
// by name.
nlohmann::json AdapterObject(const AdapterIdentity& adapter, const std::string& device);

// One object as a line's text (no line end). Text from a device or a file need not be UTF-8:
// such bytes are replaced, so that one odd byte cannot throw and end the output; and what a
// terminal would act on is escaped (TerminalSafeJson), as the objects may reach one.
std::string JsonLine(const nlohmann::json& object);

}  // namespace vek::cli
