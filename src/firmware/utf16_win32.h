// Text between this program's own strings, which hold UTF-8 on every system, and the UTF-16
// that Windows' wide calls take and give. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Empty optional when the text is not valid UTF-8: a name so mangled must not open some other
// file or port whose name it happens to decode to.
std::optional<std::wstring> Utf8ToUtf16(std::string_view utf8);

// Unpaired surrogates (which Windows allows in names) come out as U+FFFD.
std::string Utf16ToUtf8(std::wstring_view utf16);

// The name of a file in the form that CreateFileW accepts at any length: an absolute path
// with the "\\?\" prefix, so that paths over MAX_PATH (260) characters open too. Relative
// names and "." or ".." steps are resolved first, as the prefix turns that off. Empty optional
// when the name is not valid UTF-8.
std::optional<std::wstring> LongFilePath(std::string_view utf8);

}  // namespace vek
