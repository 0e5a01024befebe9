#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/file_header.h"

namespace vek {

// Every image the updater can send is a numbered source: 0 is the firmware file the user
// loaded, 1..FWImageCount() the images compiled in. A source's last line index is the
// index of its end-of-file record; the lines before it are the records to send.

// The source the current update uses: -1 none, 0 the loaded file, 1.. an embedded image.
// The GUI sets it while no worker runs; the worker sets it while choosing an image and
// the GUI reads it while the worker runs, hence atomic.
extern std::atomic<int32_t> SelectedImage;

// Source 0. Written only by the firmware file reader, while no worker runs.
extern TBl3FileHeader LoadedFileHeader;
extern std::vector<std::string> LoadedFileLines;

inline constexpr int32_t kSourceLoadedFile = 0;
inline constexpr int32_t kSourceEmbeddedImage = 1;

inline constexpr int32_t kSelectHeader = 0;
inline constexpr int32_t kSelectLastLineIndex = 1;
inline constexpr int32_t kSelectLine = 2;

// The number of embedded images: 1.
int32_t FWImageCount();

// One access to a source. First presets header class, platform and print to 0xFFFF (the
// other header fields are left alone), lastLineIndex to 0 and line to empty; then the
// selector fills one output: 0 the header, 1 the last line index (number of lines - 1),
// 2 the line at lineIndex (empty when lineIndex is outside the source's lines). Returns
// false, with only the presets done, for a source other than 0 and 1 or an unknown selector.
bool FWAccess(int32_t source, int32_t selector, int32_t lineIndex, std::string& line,
              int32_t& lastLineIndex, TBl3FileHeader& header);

// A copy of the source's header; for an unknown source class, platform and print 0xFFFF,
// the date empty and the other fields 0.
TBl3FileHeader FWGetHeader(int32_t source);
// -1 for an empty loaded file; 0 for an unknown source.
int32_t FWGetLastLineIndex(int32_t source);
int32_t FWSelectedLastLineIndex();
std::string FWSelectedLine(int32_t lineIndex);

}  // namespace vek
