// Outside text made safe for a terminal, a table or a shell: shared with the desktop program,
// which names what it could not take from its command line.
#pragma once

#include "app/visible_text.h"

namespace vek::cli {

using vek::ShellWord;
using vek::TerminalSafeJson;
using vek::VisibleText;

}  // namespace vek::cli
