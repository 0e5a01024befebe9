# Precompiled headers for the files that include the heaviest headers most often: GoogleTest
# and GoogleMock in every suite file, Qt Widgets in every window file. Parsing them is half of
# such a file's compile without optimisation (GoogleTest about 2 s, Qt Widgets up to 10 s with
# GCC 12), again in every suite and window file. Each list is of headers the files include
# anyway; a file still includes what it uses, and builds without them (VEK_PCH=OFF).
# Only where parsing is most of the work, in unoptimised builds: with optimisation it saves under
# a tenth, and GCC 12 at -O2 then gives a false -Warray-bounds inside std::string's operator+ in
# a suite file it compiles cleanly without the precompiled header.
option(VEK_PCH "Precompile the GoogleTest and Qt headers of the suites and windows" ${vek_unoptimised})

# Through ccache: the header is precompiled once per target (a cache hit like any other
# compile) and the files including it are looked up by its contents. Clang's precompiled header
# would otherwise carry the time stamps of the headers it read, which a new clone changes.
function(vek_pch_compiler_flags target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

set(vek_pch_test_headers
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <chrono> <filesystem> <fstream> <string> <thread> <vector>)
set(vek_pch_qt_headers
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QMainWindow> <QMenuBar>
  <QProgressBar> <QPushButton> <QStatusBar> <QTimer>
  <filesystem> <functional> <memory> <string> <vector>)

# A suite of GoogleTest files: its own precompiled header, shared by its files.
function(vek_precompile_test_headers target)
  if(VEK_PCH)
    target_precompile_headers(${target} PRIVATE ${vek_pch_test_headers})
    vek_pch_compiler_flags(${target})
  endif()
endfunction()

# Window files: the first target given precompiles the Qt headers (plus any extra headers);
# later targets of one file each, built with the same flags, use its header rather than one of
# their own, which would cost more than it saves.
function(vek_precompile_qt_headers target)
  if(VEK_PCH)
    target_precompile_headers(${target} PRIVATE ${vek_pch_qt_headers} ${ARGN})
    vek_pch_compiler_flags(${target})
  endif()
endfunction()
function(vek_reuse_precompiled_headers target from)
  if(VEK_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
    vek_pch_compiler_flags(${target})
  endif()
endfunction()

# Qt Test's definitions without the two that name this build's folders.
function(vek_drop_qt_test_folders)
  get_target_property(vek_qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER vek_qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${vek_qt_test_definitions}")
endfunction()
