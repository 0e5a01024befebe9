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

# The static Qt for Windows that tools/build-qt-windows.sh builds, when it is there: the
# desktop program is then built too. Its host tools (moc, uic, rcc) are the build machine's
# Qt of the same version.
if(DEFINED ENV{VEK_QT_WINDOWS_DIR})
  set(VEK_QT_WINDOWS_PREFIX "$ENV{VEK_QT_WINDOWS_DIR}/qt")
else()
  set(VEK_QT_WINDOWS_PREFIX /var/cache/vek720-qt-windows/qt)
endif()
if(EXISTS ${VEK_QT_WINDOWS_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VEK_QT_WINDOWS_PREFIX})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
