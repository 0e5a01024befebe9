// Text from outside (a USB adapter's descriptors, the update record's lines, command-line
// values) as either front end may show it on a terminal or in a table: nothing in it can move
// the cursor, clear the screen, set a window title, end a line or turn the following text around.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// `text` with every control character written as a visible escape: "\n", "\r", "\t", other C0
// controls and DEL as "\x1b"; C1 controls (U+0080-U+009F), the line and paragraph separators
// and the bidirectional marks, embeddings, overrides and isolates as "\u202e"; a byte that is
// not part of valid UTF-8 as "\xff". Everything else, other languages' letters too, is left as
// it is. A backslash stays a single backslash: Windows names are full of them, and a shown
// name that reads "\x1b" where the bytes were "\x1b" is no danger.
std::string VisibleText(std::string_view text);

// One JSON text (as nlohmann::json's dump writes it) with the characters that JSON leaves
// raw but a terminal may act on (DEL, C1 controls, the separators and bidirectional controls
// above) written as JSON's own \u escapes: the same JSON value, safe on a terminal. A byte
// that is not valid UTF-8 is left to the JSON writer, which never lets one through.
std::string TerminalSafeJson(std::string_view json);

// `word` as one word for a shell: as it is when it holds only letters, digits and "_-./:",
// otherwise in single quotes ('location:PCIROOT(0)#PCI(1400)'), which sh, bash and PowerShell
// take alike (cmd needs no quotes for such a word, and keeps them; a single quote inside is
// written '\'' as sh wants it). Meant for a word already made visible.
std::string ShellWord(std::string_view word);

}  // namespace vek
