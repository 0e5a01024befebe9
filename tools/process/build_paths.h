// Where this build tree keeps the programs and files that the tests and tools start or read.
// The paths are absolute, so they differ from clone to clone: they are in one generated source
// of the build (from tools/process/build_paths.cmake), not in compile flags, where they made
// every file of a test compiled in another clone miss the compiler cache.
#pragma once

namespace vek::build_paths {

extern const char* const kSim;               // vek720-sim
extern const char* const kUpdate;            // vek720-update
extern const char* const kEmbeddedImageFile;  // the firmware file compiled into the programs
extern const char* const kImageGenerator;    // vek_fw_image_gen; empty where it does not run
extern const char* const kGui;               // vek720-firmware-update; empty without the GUI
extern const char* const kCloseDuringRun;    // the GUI tests' helper program; empty without it
extern const char* const kGuiArtifactDir;    // where the GUI tests leave their screenshots

}  // namespace vek::build_paths
