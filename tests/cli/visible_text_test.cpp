// Outside text on a terminal: what a hostile adapter or record line holds comes out as visible
// escapes, JSON stays the same JSON, and the names --list-ports offers can be pasted into a shell.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/port_listing.h"
#include "cli/visible_text.h"

namespace vek::cli {
namespace {

// Whether `text` holds anything a terminal acts on: a C0 control, DEL, a byte that starts no
// UTF-8 sequence (a terminal in an 8-bit mode takes 0x9b as CSI), a C1 control as UTF-8 (C2
// 80-9F), or a bidirectional control or separator (E2 80 A8-AE, E2 81 A6-A9).
bool HoldsControls(const std::string& text) {
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = at(i);
    if (c < 0x20 || c == 0x7F) return true;
    const std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4                ? 4
                                                                       : 0;
    if (length == 0) return true;
    for (std::size_t k = 1; k < length; ++k)
      if ((at(i + k) & 0xC0) != 0x80) return true;
    if (c == 0xC2 && at(i + 1) <= 0x9F) return true;
    if (c == 0xE2 && ((at(i + 1) == 0x80 && at(i + 2) >= 0xA8 && at(i + 2) <= 0xAE) ||
                      (at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9)))
      return true;
    i += length;
  }
  return false;
}

const struct {
  const char* what;
  std::string text;
  std::string shown;
} kHostile[] = {
    {"plain text stays", "FT1234AB", "FT1234AB"},
    {"letters of other languages stay", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac"},
    {"a backslash stays one", "\\\\.\\COM10", "\\\\.\\COM10"},
    {"clear screen", "AB\x1b[2JCD", "AB\\x1b[2JCD"},
    {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"line ends and tab", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"C1 CSI as UTF-8", "x\xc2\x9b" "2Jy", "x\\u009b2Jy"},
    {"C1 CSI as a raw byte", "x\x9b" "2Jy", "x\\x9b2Jy"},
    {"a right-to-left override", "abc\xe2\x80\xae" "fdp.exe", "abc\\u202efdp.exe"},
    {"an isolate and a mark", "\xe2\x81\xa6x\xe2\x80\x8f", "\\u2066x\\u200f"},
    {"a line separator", "a\xe2\x80\xa8" "b", "a\\u2028b"},
    {"invalid UTF-8: a lone lead byte, an overlong slash, a surrogate", "\xff/\xc0\xaf/\xed\xa0\x80",
     "\\xff/\\xc0\\xaf/\\xed\\xa0\\x80"},
    {"a sequence cut at the end", "ok\xe2\x80", "ok\\xe2\\x80"},
};

TEST(VisibleTextTest, ControlsAndBrokenBytesAreShownAsEscapes) {
  for (const auto& c : kHostile) {
    SCOPED_TRACE(c.what);
    const std::string shown = VisibleText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(HoldsControls(shown));
  }
}

TEST(VisibleTextTest, JsonKeepsItsValueAndLosesWhatATerminalActsOn) {
  for (const auto& c : kHostile) {
    SCOPED_TRACE(c.what);
    const nlohmann::json object = {{"serial_number", c.text}};
    // As the record's writer makes a line of it: bytes that are not UTF-8 replaced.
    const std::string dumped = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string safe = TerminalSafeJson(dumped);
    EXPECT_FALSE(HoldsControls(safe)) << safe;
    EXPECT_EQ(nlohmann::json::parse(safe), nlohmann::json::parse(dumped)) << safe;
  }
  EXPECT_EQ(TerminalSafeJson(R"({"a":"x)" "\xc2\x9b" R"(y","b":1})"), R"({"a":"x\u009by","b":1})");
}

TEST(VisibleTextTest, ShellWordsAreQuotedOnlyWhenTheyNeedIt) {
  const struct {
    std::string word;
    std::string quoted;
  } cases[] = {
      {"serial:FT1234AB", "serial:FT1234AB"},
      {"location:pci-0000:00:14.0-usb-0:2:1.0-port0", "location:pci-0000:00:14.0-usb-0:2:1.0-port0"},
      {"location:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "'location:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)'"},
      {"serial:A B", "'serial:A B'"},
      {"serial:$(reboot)", "'serial:$(reboot)'"},
      {"serial:a,b;c&d|e`f`*?~", "'serial:a,b;c&d|e`f`*?~'"},
      {"serial:it's", "'serial:it'\\''s'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.word), c.quoted) << c.word;
}

TEST(PortListingTest, HostileDescriptorsStayOnTheirLinesAndShowEscaped) {
  const std::vector<ListedPort> ports{
      {"/dev/ttyUSB0",
       {"0403", "6001", "EVIL\x1b[2J\nX", "\x1b]0;owned\x07", "Bad\xe2\x80\xae" "Name\x9b", "pci-0:1 (2)"}},
      {"COM5", {"1a86", "7523", "5&1A2B'3C", "", "", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)"}},
  };
  EXPECT_EQ(PortListing(ports),
            "/dev/ttyUSB0\n"
            "  adapter: usb 0403:6001, serial number EVIL\\x1b[2J\\nX, Bad\\u202eName\\x9b by \\x1b]0;owned\\x07\n"
            "  --port 'serial:EVIL\\x1b[2J\\nX'\n"
            "  --port 'location:pci-0:1 (2)'\n"
            "COM5\n"
            "  adapter: usb 1a86:7523, serial number 5&1A2B'3C\n"
            "  --port 'serial:5&1A2B'\\''3C'\n"
            "  --port 'location:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)'\n");
}

}  // namespace
}  // namespace vek::cli
