// The readers of the simulator's option values.
#include <gtest/gtest.h>

#include "option_values.h"

namespace vek::sim {
namespace {

TEST(OptionValues, NumbersAreDecimalOrHex) {
  const struct {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"26133", 26133}, {"0x6615", 0x6615}, {"0X6615", 0x6615}, {"0xc802", 0xC802}, {"0", 0},
      {"", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt}, {"12a", std::nullopt},
      {" 1", std::nullopt}, {"010", std::nullopt},  // would be octal elsewhere: refused
  };
  // ParseNumber takes the whole text or nothing: "12a" is refused, not read as 12.
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
  // 0xFFFF is the largest word. 65536 is one more and is refused, where a plain cast would wrap it
  // to 0; 256 is the same case for a byte.
  EXPECT_EQ(ParseWord("0xFFFF"), 0xFFFF);
  EXPECT_EQ(ParseWord("65536"), std::nullopt);
  EXPECT_EQ(ParseByte("256"), std::nullopt);
}

TEST(OptionValues, VersionsGuardsAndKinds) {
  const auto version = ParseVersion("3.25");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 3);
  EXPECT_EQ(version->minor, 25);
  // Both parts must be there, in decimal and within a byte: 3.255 would be the limit, so 3.256
  // fails.
  for (const char* bad : {"3", "3.", ".5", "3.256", "3.2.1", "0x3.1"}) EXPECT_FALSE(ParseVersion(bad)) << bad;

  const auto guard = ParseGuard("0x5A,165,0x3c");
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->arg1, 0x5A);
  // The second value fills arg3, not an arg2; decimal 165 is 0xA5.
  EXPECT_EQ(guard->arg3, 0xA5);
  EXPECT_EQ(guard->arg4, 0x3C);
  for (const char* bad : {"1,2", "1,2,3,4", "1,,3", "1,2,256"}) EXPECT_FALSE(ParseGuard(bad)) << bad;

  EXPECT_EQ(ParseBootloaderKind("BL2"), BootloaderKind::BL2);
  EXPECT_EQ(ParseBootloaderKind("bl2"), std::nullopt);
}

}  // namespace
}  // namespace vek::sim
