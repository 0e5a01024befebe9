// Why a run's failure happened and what to do about it, beyond its notification's text.
#pragma once

#include <string>

namespace vek {

struct FailureHint {
  std::string cause;  // one word for scripts
  std::string text;   // one line for people
};

}  // namespace vek
