/*
 * Checks the device code tables and the memory layouts against independent copies written out
 * here. Names and validity are compared for all 65536 codes of each kind, by one parameterized
 * test that receives the functions and the expected table through CodeKind. Layouts are compared
 * for all 65536 platform codes, region by region, and the same loop ties the two halves together:
 * a platform has a row in kLayouts exactly when ValidPlatform accepts it. A new platform therefore
 * needs an entry in both kPlatforms and kLayouts.
 */
#include "firmware/device_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace vek {
namespace {

using NameTable = std::map<uint16_t, std::string>;

// The codes are not one run: 26000 stands apart, 26125 is absent between 26124 and 26126, and the
// last three start at 0xC800 (51200). A check of lowest and highest code would accept numbers that
// have no name.
const NameTable kClasses{
    {26000, "Prototype"}, {26113, "VEK207D"},  {26114, "VEK86"},    {26115, "VEK318C"},
    {26116, "VEK318D"},   {26117, "VEK529"},   {26118, "VEK274"},   {26119, "VEK263"},
    {26120, "VEK651KX"},  {26121, "VEK651RT"}, {26122, "SD CARD"},  {26123, "VEK85"},
    {26124, "VEK87"},     {26126, "VEK526"},   {26127, "VEK89"},    {26128, "VEK90KX"},
    {26129, "VEK652KX"},  {26130, "VEK652RT"}, {26131, "VEK90RT"},  {26132, "VEK652NQ"},
    {26133, "VEK720"},    {26134, "VEK92"},    {26135, "VEK207PL"}, {26136, "VEK93"},
    {26137, "VEK651PL"},  {26138, "VEK176"},   {26139, "VEK177"},   {26140, "VEK295"},
    {26141, "VEK94"},     {26142, "VEK95"},    {26143, "VEK95KX"},  {26144, "VEK96"},
    {26145, "VEK209PL"},  {26146, "holVAR2"},  {26147, "holVAR1"},  {26148, "holVAR3"},
    {26149, "VEKARCO"},   {26150, "VEK97"},    {26151, "VEK284"},   {0xC800, "BL"},
    {0xC801, "BL2"},      {0xC802, "BL3"},
};

// 0xFFFE is a real platform directly below 0xFFFF, the value that stands for an invalid code, so
// large codes cannot simply be refused as a group.
const NameTable kPlatforms{
    {0, "F1612 A"},   {1, "F1612 B"},   {2, "F2617 B"},   {3, "F1611 SD"},  {4, "F1611 B"},
    {5, "F1610 B"},   {6, "F1611 C"},   {7, "F2617 C"},   {8, "F5528 A"},   {9, "F1611 D"},
    {10, "F2274 A"},  {11, "F5340 SD"}, {12, "F5328 A"},  {13, "F5419 A"},  {14, "F5438 A"},
    {15, "F5438 WD"}, {0xFFFE, "F1611 C-SP"},
};

// The names do not follow the order of the codes (4 is C1, 5 is A3), so a name cannot be worked
// out from its number.
const NameTable kPrints{
    {0, "A0"},           {1, "A1"},           {2, "A2"},
    {3, "B3"},           {4, "C1"},           {5, "A3"},
    {6, "A5"},           {7, "C2"},           {8, "D1"},
    {9, "C3"},           {10, "A6/A7/A8"},    {11, "N1/2 Display"},
    {12, "A7/A8 (VEK85)"}, {13, "PM0"},       {14, "N1/2 DAC"},
    {15, "PB0"},         {16, "E3"},          {17, "B5"},
    {18, "A9"},          {19, "A10"},         {20, "C5"},
    {21, "C6"},          {22, "AR9"},         {23, "PM3"},
    {24, "A9 (VEK95)"},  {25, "A9 (VEK95KX)"}, {26, "A10 (VEK96)"},
    {27, "A10 (VEK96D)"}, {28, "A10 (holVAR1 v2)"},
};

// Expected points to a table at namespace scope, which outlives the test parameters. GoogleTest
// finds PrintTo by argument-dependent lookup and so shows the kind, not the raw bytes of the
// struct, when a test fails.
struct CodeKind {
  const char* Kind;
  std::string (*ToStr)(uint16_t);
  uint16_t (*Valid)(uint16_t);
  const NameTable* Expected;

  friend void PrintTo(const CodeKind& c, std::ostream* os) { *os << c.Kind; }
};

class CodeTableTest : public ::testing::TestWithParam<CodeKind> {};

// Every one of the 65536 codes: the listed ones carry exactly their name, all others "?",
// and validity follows the name and nothing else (so there is no range test to get wrong).
TEST_P(CodeTableTest, EveryCodeHasItsListedNameOrQuestionMarkAndIsValidExactlyWhenNamed) {
  const CodeKind& kind = GetParam();
  // The counter is wider than the code on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
  // loop would never end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto c = static_cast<uint16_t>(code);
    const auto listed = kind.Expected->find(c);
    const std::string expectedName = listed != kind.Expected->end() ? listed->second : "?";
    // A fatal assertion ends the test at the first wrong code; otherwise one shifted table could
    // report thousands of failures.
    ASSERT_EQ(kind.ToStr(c), expectedName) << kind.Kind << " " << code;
    ASSERT_EQ(kind.Valid(c), listed != kind.Expected->end() ? c : 0xFFFF)
        << kind.Kind << " " << code;
  }
}

// The last argument turns Kind into the test name suffix, so each Kind must be unique and consist
// of characters GoogleTest allows in names.
INSTANTIATE_TEST_SUITE_P(
    AllTables, CodeTableTest,
    ::testing::Values(CodeKind{"class", ClassToStr, ValidClass, &kClasses},
                      CodeKind{"platform", PlatformToStr, ValidPlatform, &kPlatforms},
                      CodeKind{"print", PrintToStr, ValidPrint, &kPrints}),
    [](const auto& testInfo) { return std::string(testInfo.param.Kind); });

TEST(DeviceTablesTest, TheCasesCallersRelyOn) {
  EXPECT_EQ(ClassToStr(26133), "VEK720");
  EXPECT_EQ(ClassToStr(26125), "?");  // a gap inside the class codes
  EXPECT_EQ(ValidClass(26125), 0xFFFF);
  EXPECT_EQ(ValidClass(0xC802), 0xC802);
  // 0xFFFF is both a possible input and the answer for invalid codes. That is unambiguous only
  // while no table lists 0xFFFF.
  EXPECT_EQ(ValidClass(0xFFFF), 0xFFFF);
  EXPECT_EQ(ValidPlatform(0xFFFF), 0xFFFF);
  EXPECT_EQ(ValidPrint(0xFFFF), 0xFFFF);
  EXPECT_EQ(ValidPlatform(0xFFFE), 0xFFFE);
  // 16 and 29 are the first codes past the unbroken runs 0 to 15 for platforms and 0 to 28 for
  // prints.
  EXPECT_EQ(ValidPlatform(16), 0xFFFF);
  EXPECT_EQ(ValidPrint(29), 0xFFFF);
}

struct LayoutRow {
  uint16_t Platform;
  TMemoryLayout Regions;
};

// The addresses count too: ExpectRegion compares them even for an unused region, so a region that
// is merely marked unused but keeps old bounds fails.
constexpr TMemoryRegion kOff{false, 0, 0};
// Both ends are inclusive: 0x1000 to 0x107F is 128 bytes, and a neighbour starts at 0x1080. The
// bounds need more than 16 bits because region 6 starts at 0x10000.
constexpr TMemoryRegion On(int32_t first, int32_t last) { return {true, first, last}; }

// The position in a row is the region's index, not its place in address order: on platform 8,
// region 0 lies above region 2. Regions may also overlap: on platform 13, region 2 (0x5C00 to
// 0x83FF) lies inside region 5, and on 0xFFFE region 5 covers regions 2, 3 and 4. Code that walks
// a layout cannot assume sorted or separate ranges.
const LayoutRow kLayouts[] = {
    {0, {kOff, On(0x1000, 0x107F), On(0x1080, 0x10FF), kOff, kOff, On(0x2500, 0xF7FF), kOff}},
    {1, {On(0x1000, 0x107F), On(0x1080, 0x10FF), On(0x2600, 0x27FF), kOff, kOff,
         On(0x2800, 0xF7FF), kOff}},
    {2, {On(0x1000, 0x103F), On(0x1040, 0x10BF), On(0x3200, 0x33FF), On(0x3100, 0x31FF), kOff,
         On(0x3400, 0xF7FF), kOff}},
    {3, {kOff, On(0x1000, 0x107F), On(0x1080, 0x10FF), kOff, kOff, On(0x8000, 0xF7FF), kOff}},
    {4, {On(0x1000, 0x107F), On(0x1080, 0x10FF), On(0x4200, 0x43FF), kOff, kOff,
         On(0x4400, 0xF7FF), kOff}},
    {5, {On(0x1000, 0x107F), On(0x1080, 0x10FF), On(0x8200, 0x83FF), kOff, kOff,
         On(0x8400, 0xF7FF), kOff}},
    {6, {On(0x1000, 0x107F), On(0x1080, 0x10FF), On(0x4200, 0x43FF), On(0x4000, 0x41FF),
         On(0x4400, 0x45FF), On(0x4600, 0xF7FF), kOff}},
    {7, {On(0x1000, 0x103F), On(0x1040, 0x10BF), On(0x3200, 0x33FF), On(0x3100, 0x31FF), kOff,
         On(0x3A00, 0xF7FF), On(0x10000, 0x19FFF)}},
    {8, {On(0x1900, 0x197F), On(0x1880, 0x18FF), On(0x1800, 0x187F), kOff, kOff,
         On(0x4400, 0xF7FF), On(0x10000, 0x243FF)}},
    {9, {On(0x1000, 0x10FF), On(0x4000, 0x41FF), On(0x4200, 0x43FF), On(0x4400, 0x45FF),
         On(0x4600, 0x49FF), On(0x4A00, 0xF7FF), kOff}},
    {10, {On(0x1000, 0x103F), kOff, On(0x1040, 0x107F), On(0x1080, 0x10BF), kOff,
          On(0x8000, 0xF7FF), kOff}},
    {11, {On(0x1900, 0x197F), On(0x1880, 0x18FF), On(0x1800, 0x187F), kOff, kOff,
          On(0x4400, 0xF7FF), On(0x10000, 0x143FF)}},
    {12, {On(0x1800, 0x187F), On(0x4400, 0x45FF), On(0x4600, 0x47FF), kOff, kOff,
          On(0x4A00, 0xF7FF), On(0x10000, 0x243FF)}},
    {13, {On(0x1800, 0x187F), kOff, On(0x5C00, 0x83FF), kOff, kOff, On(0x5C00, 0xF7FF),
          On(0x10000, 0x25BFF)}},
    {14, {On(0x1800, 0x187F), kOff, On(0x5C00, 0x7FFF), kOff, kOff, On(0x5C00, 0xF7FF),
          On(0x10000, 0x45BFF)}},
    {15, {On(0x1800, 0x187F), On(0x5C00, 0x63FF), kOff, kOff, kOff, On(0x8000, 0xF7FF),
          On(0x10000, 0x42BFF)}},
    {0xFFFE, {On(0x1000, 0x107F), On(0x1080, 0x10FF), On(0x4200, 0x43FF), On(0x4000, 0x41FF),
              On(0x4400, 0x45FF), On(0x4000, 0xF7FF), kOff}},
};

// The checks are non-fatal so that a wrong region shows all three fields. The message names
// platform and region because the reported source line is the same for each call.
void ExpectRegion(const TMemoryRegion& actual, const TMemoryRegion& expected, uint32_t platform,
                  int index) {
  EXPECT_EQ(actual.Used, expected.Used) << "platform " << platform << " region " << index;
  EXPECT_EQ(actual.StartAddr, expected.StartAddr) << "platform " << platform << " region " << index;
  EXPECT_EQ(actual.EndAddr, expected.EndAddr) << "platform " << platform << " region " << index;
}

// Every platform code, starting from a layout full of leftovers: regions a platform lacks
// must come back cleared, and unknown platforms get nothing at all.
TEST(MemoryLayoutTest, EveryPlatformGetsItsRegionsAndNothingElse) {
  std::map<uint16_t, TMemoryLayout> expected;
  for (const LayoutRow& row : kLayouts) expected[row.Platform] = row.Regions;

  for (uint32_t platform = 0; platform <= 0xFFFF; ++platform) {
    TMemoryLayout layout;
    // Neither address occurs as a bound in kLayouts, so a field that GetMemoryLayout fails to
    // write cannot match by accident.
    layout.fill(TMemoryRegion{true, 0x7777, 0x8888});
    GetMemoryLayout(static_cast<uint16_t>(platform), layout);
    const auto row = expected.find(static_cast<uint16_t>(platform));
    TMemoryLayout want;
    want.fill(kOff);
    // Without a row, the expectation stays seven cleared regions: an unknown platform must wipe
    // the caller's layout, not leave it as it was.
    if (row != expected.end()) want = row->second;
    for (int i = 0; i < 7; ++i) ExpectRegion(layout[i], want[i], platform, i);
    // ExpectRegion cannot end the test from inside a helper, so the loop looks for failures
    // itself, after all seven regions of the platform have been compared.
    if (HasFailure()) return;  // one platform's report is enough
    // Only platforms the table names have a layout.
    ASSERT_EQ(row != expected.end(), ValidPlatform(static_cast<uint16_t>(platform)) != 0xFFFF)
        << platform;
  }
}

TEST(MemoryLayoutTest, Region0StartIsZeroWhereThePlatformLacksIt) {
  // These are the two platforms in kLayouts without region 0. Code that reads StartAddr without
  // looking at Used gets 0 for them.
  for (const uint16_t platform : {0, 3}) {
    TMemoryLayout layout;
    GetMemoryLayout(platform, layout);
    EXPECT_FALSE(layout[0].Used) << platform;
    EXPECT_EQ(layout[0].StartAddr, 0) << platform;
  }
  TMemoryLayout layout;
  GetMemoryLayout(15, layout);
  EXPECT_EQ(layout[0].StartAddr, 0x1800);  // where a VEK720 keeps its update class
}

}  // namespace
}  // namespace vek
