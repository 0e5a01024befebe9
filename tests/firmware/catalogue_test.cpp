/*
 * Exercises the lookup of firmware by source number, where 0 is the file held in the loaded
 * globals and 1 is the compiled-in image. FWAccess takes a source, a selector and a line index and
 * writes to three output arguments; the FWGet functions and the FWSelected functions are checked
 * against the same two sources. Tests fill the globals directly, without reading a file, and then
 * compare what comes back, including the preset values left when a source, selector or index is
 * out of range.
 */
#include "firmware/catalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "firmware/embedded_image.h"
#include "firmware_test_support.h"

namespace vek {
namespace {

// The test for an empty loaded file relies on starting without loaded lines, so a test that needs
// lines calls LoadThreeLines itself.
class CatalogueTest : public test::CatalogueFixture {
 protected:
  // Version, platform and print differ from those of the embedded image (9.1, 14, 18 against 3.26,
  // 15, 19), so an answer from the wrong source fails the comparison.
  static TBl3FileHeader LoadedHeader() {
    return {.vek_class = 26133,
            .vek_verH = 9,
            .vek_verL = 1,
            .vek_platform = 14,
            .vek_print = 18,
            .vek_date = "1.1.2020 00:00:00",
            .vek_bl = 2,
            .vek_bl_ver = 5};
  }
  void LoadThreeLines() {
    LoadedFileHeader = LoadedHeader();
    LoadedFileLines = {":line0", ":line1", ":00000001FF"};
  }
};

// With one embedded image, source 1 is the highest valid number, which is why the tests below use
// 2 as the first unknown source.
TEST_F(CatalogueTest, ThereIsOneEmbeddedImage) { EXPECT_EQ(FWImageCount(), 1); }

TEST_F(CatalogueTest, EachSourceDeliversItsHeaderLastIndexAndLines) {
  LoadThreeLines();
  EXPECT_EQ(FWGetHeader(0), LoadedHeader());
  EXPECT_EQ(FWGetHeader(1), EmbeddedFWHeader);
  EXPECT_EQ(FWGetLastLineIndex(0), 2);
  EXPECT_EQ(FWGetLastLineIndex(1), 1215);

  std::string line;
  int32_t last = 0;
  TBl3FileHeader header;
  ASSERT_TRUE(FWAccess(1, 2, 1215, line, last, header));
  EXPECT_EQ(line, ":00000001FF");
  ASSERT_TRUE(FWAccess(1, 2, 473, line, last, header));
  // Skipping the colon and the two length digits leaves the four address digits. Block 0x03DF
  // times 64 bytes is address 0xF7C0.
  EXPECT_EQ(line.substr(3, 4), "03DF");  // the vector record, sent last
  ASSERT_TRUE(FWAccess(0, 2, 1, line, last, header));
  EXPECT_EQ(line, ":line1");
}

TEST_F(CatalogueTest, AnEmptyLoadedFileHasLastIndexMinusOne) {
  // The last index is one less than the line count, so no lines give -1. An unknown source gives 0
  // instead, and the two results must not be confused.
  EXPECT_EQ(FWGetLastLineIndex(0), -1);
}

// Step one of every access presets the outputs; an unknown source or selector stops there.
TEST_F(CatalogueTest, UnknownSourcesAndSelectorsGiveFalseWithThePresets) {
  LoadThreeLines();
  const struct {
    int32_t Source;
    int32_t Selector;
  } cases[] = {{2, 0}, {2, 1}, {2, 2}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 2},
               {0, 3}, {0, -1}, {1, 3}, {1, INT32_MIN}};
  for (const auto& c : cases) {
    std::string line = "stale";
    int32_t last = 99;
    // Each numeric field starts with its own value, so the comparison shows exactly which fields
    // the preset overwrites (class, platform and print) and which keep the caller's content.
    TBl3FileHeader header{.vek_class = 1,
                          .vek_verH = 2,
                          .vek_verL = 3,
                          .vek_platform = 4,
                          .vek_print = 5,
                          .vek_date = "kept",
                          .vek_bl = 6,
                          .vek_bl_ver = 7};
    EXPECT_FALSE(FWAccess(c.Source, c.Selector, 0, line, last, header))
        << c.Source << "/" << c.Selector;
    const TBl3FileHeader expected{.vek_class = 0xFFFF,
                                  .vek_verH = 2,
                                  .vek_verL = 3,
                                  .vek_platform = 0xFFFF,
                                  .vek_print = 0xFFFF,
                                  .vek_date = "kept",
                                  .vek_bl = 6,
                                  .vek_bl_ver = 7};
    EXPECT_EQ(header, expected) << c.Source << "/" << c.Selector;
    EXPECT_EQ(last, 0);
    EXPECT_EQ(line, "");
  }
}

TEST_F(CatalogueTest, ASelectorFillsOnlyItsOwnOutput) {
  LoadThreeLines();
  for (const int32_t source : {0, 1}) {
    std::string line = "stale";
    int32_t last = 99;
    TBl3FileHeader header{.vek_verH = 2, .vek_date = "kept"};
    ASSERT_TRUE(FWAccess(source, 1, 0, line, last, header));
    EXPECT_EQ(header.vek_class, 0xFFFF);
    EXPECT_EQ(header.vek_platform, 0xFFFF);
    EXPECT_EQ(header.vek_print, 0xFFFF);
    EXPECT_EQ(header.vek_verH, 2);
    EXPECT_EQ(header.vek_date, "kept");
    EXPECT_EQ(line, "");

    ASSERT_TRUE(FWAccess(source, 2, 0, line, last, header));
    // The preset runs on each access, so an index left by the preceding selector 1 call does not
    // survive a call that asks for a line.
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(line.empty());
  }
}

TEST_F(CatalogueTest, AnUnknownSourcesHeaderNamesNoDevice) {
  TBl3FileHeader expected;
  expected.vek_class = 0xFFFF;
  expected.vek_platform = 0xFFFF;
  expected.vek_print = 0xFFFF;
  EXPECT_EQ(FWGetHeader(2), expected);
  EXPECT_EQ(FWGetHeader(-1), expected);
  EXPECT_EQ(FWGetLastLineIndex(2), 0);
}

TEST_F(CatalogueTest, ALineIndexOutsideTheSourceGivesAnEmptyLine) {
  LoadThreeLines();
  for (const int32_t source : {0, 1}) {
    // The second index is the first one past the end: 3 for the loaded lines, 1216 for the
    // embedded ones. The call still returns true because source and selector are known; only the
    // empty line tells the caller that the index was out of range.
    for (const int32_t index : {-1, FWGetLastLineIndex(source) + 1, 100000, INT32_MAX, INT32_MIN}) {
      std::string line = "stale";
      int32_t last = 0;
      TBl3FileHeader header;
      EXPECT_TRUE(FWAccess(source, 2, index, line, last, header)) << source << "/" << index;
      EXPECT_EQ(line, "") << source << "/" << index;
    }
  }
}

TEST_F(CatalogueTest, TheSelectedLinesFollowSelectedImage) {
  LoadThreeLines();
  SelectedImage = 1;
  EXPECT_EQ(FWSelectedLastLineIndex(), 1215);
  // The indices surround the out-of-sequence vector record at 473 and include the last data record
  // and the end record.
  for (const int32_t i : {0, 472, 473, 474, 1214, 1215}) {
    EXPECT_EQ(FWSelectedLine(i), EmbeddedFWLines[i]) << i;
  }
  SelectedImage = 0;
  EXPECT_EQ(FWSelectedLastLineIndex(), 2);
  EXPECT_EQ(FWSelectedLine(0), ":line0");
  EXPECT_EQ(FWSelectedLine(2), ":00000001FF");
  SelectedImage = -1;  // nothing chosen: nothing to send
  // The result is 0, not -1, so a loop from 0 up to and including the last index still runs once
  // and meets an empty line.
  EXPECT_EQ(FWSelectedLastLineIndex(), 0);
  EXPECT_EQ(FWSelectedLine(0), "");
}

}  // namespace
}  // namespace vek
