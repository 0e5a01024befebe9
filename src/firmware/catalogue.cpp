/*
 * Holds the loaded firmware file and the number of the selected source, and serves both that file
 * and the embedded image through one access function. The getters pass throwaway variables for the
 * outputs they don't need and ignore the success flag, so an unknown source shows only as preset
 * values. The loaded file's globals have no lock and must not change while another thread reads
 * them.
 */
#include "firmware/catalogue.h"

#include <algorithm>
#include <limits>

#include "firmware/embedded_image.h"

namespace vek {

std::atomic<int32_t> SelectedImage{-1};
TBl3FileHeader LoadedFileHeader;
std::vector<std::string> LoadedFileLines;

namespace {

constexpr uint16_t kNoCode = 0xFFFF;

// Index of the last entry of a list of n lines, -1 when empty; a list too long for the
// 32-bit index is cut off rather than wrapped to a negative count.
int32_t LastIndexOf(std::size_t n) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
  // No lines give -1, 1216 lines give 1215.
  return static_cast<int32_t>(std::min(n, kMax)) - 1;
}

bool InRange(int32_t index, std::size_t n) {
  // The sign is tested first, so the cast to an unsigned type can't change the value.
  return index >= 0 && static_cast<std::size_t>(index) < n;
}

}  // namespace

int32_t FWImageCount() { return 1; }

bool FWAccess(int32_t source, int32_t selector, int32_t lineIndex, std::string& line,
              int32_t& lastLineIndex, TBl3FileHeader& header) {
  header.vek_class = kNoCode;
  header.vek_platform = kNoCode;
  header.vek_print = kNoCode;
  lastLineIndex = 0;
  line.clear();

  if (source == kSourceLoadedFile) {
    switch (selector) {
      case kSelectHeader:
        header = LoadedFileHeader;
        return true;
      case kSelectLastLineIndex:
        lastLineIndex = LastIndexOf(LoadedFileLines.size());
        return true;
      case kSelectLine:
        // An index outside the lines still returns true with an empty line, so the result alone
        // doesn't reveal it.
        if (InRange(lineIndex, LoadedFileLines.size())) line = LoadedFileLines[lineIndex];
        return true;
      default:
        return false;
    }
  }
  if (source == kSourceEmbeddedImage) {
    switch (selector) {
      case kSelectHeader:
        header = EmbeddedFWHeader;
        return true;
      case kSelectLastLineIndex:
        lastLineIndex = LastIndexOf(EmbeddedFWLines.size());
        return true;
      case kSelectLine:
        if (InRange(lineIndex, EmbeddedFWLines.size())) line = EmbeddedFWLines[lineIndex];
        return true;
      default:
        return false;
    }
  }
  return false;
}

TBl3FileHeader FWGetHeader(int32_t source) {
  TBl3FileHeader header;
  std::string line;
  int32_t lastLineIndex = 0;
  FWAccess(source, kSelectHeader, 0, line, lastLineIndex, header);
  return header;
}

// A result of 0 is ambiguous: a source with exactly one line gives it as well as an unknown
// source.
int32_t FWGetLastLineIndex(int32_t source) {
  TBl3FileHeader header;
  std::string line;
  int32_t lastLineIndex = 0;
  FWAccess(source, kSelectLastLineIndex, 0, line, lastLineIndex, header);
  return lastLineIndex;
}

// With nothing selected the source is -1, which gives 0.
int32_t FWSelectedLastLineIndex() { return FWGetLastLineIndex(SelectedImage.load()); }

std::string FWSelectedLine(int32_t lineIndex) {
  TBl3FileHeader header;
  std::string line;
  int32_t lastLineIndex = 0;
  // The selection is loaded anew on each call, so a change between two calls mixes lines of two
  // sources.
  FWAccess(SelectedImage.load(), kSelectLine, lineIndex, line, lastLineIndex, header);
  return line;
}

}  // namespace vek
