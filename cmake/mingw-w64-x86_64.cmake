# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (posix threads model, so
# std::thread and std::mutex work), run under Wine. The programs and test executables link
# libgcc, libstdc++ and winpthread statically: they start under Wine or on a bare Windows
# machine without any of the toolchain's DLLs beside them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-compilers.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test executables with many gtest/gmock templates outgrow the default COFF section count.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
# -O2 rather than -O3: at -O3 this GCC 12 reports a false -Wrestrict inside libstdc++'s
# std::string copy, which -Werror turns into a failed build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")

# Build-time generators and ctest run the .exe files through Wine.
find_program(VEK_WINE NAMES wine wine64 wine-stable REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_WINE})

# Debian's CLI11 and nlohmann-json are header-only, but their CMake packages point at
# /usr/include, where the build machine's C library headers would shadow mingw's. These
# stand-ins offer the same targets with only the library's own header folder.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-packages CACHE PATH "CLI11 for the mingw build")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-packages CACHE PATH "nlohmann-json for the mingw build")
