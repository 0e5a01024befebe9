# Every third-party part that goes into a program we ship, in one place: the Debian package's
# copyright file and the Windows packages' licenses/ are made from this list, and the test
# packaging_third_party_parts fails when a shipped program links a library that is not here.
#
#   TARGETS  the CMake targets that bring the part in (none: the compiler's own runtime)
#   LIBRARIES  the libraries and linker flags that bring it in without a target: names as
#            linked (-lNAME, libNAME.a or NAME), or flags such as -static-libgcc
#   LINUX    compiled: inside our programs, its notice goes in the package;
#            package: a shared library from a Debian package, which carries its own notice;
#            none: not on Linux
#   WINDOWS  compiled, dll (shipped beside the programs, replaceable), or none
#   TEXTS    licence texts: files in the source tree, or {qt}/... in the Qt for Windows, or
#            the Debian copyright file of the toolchain package named (Windows parts only)
vek_third_party_part(CLI11
  TARGETS CLI11::CLI11
  LINUX compiled
  WINDOWS compiled
  LICENSE BSD-3-Clause
  COPYRIGHT "2017-2021 University of Cincinnati, developed by Henry Schreiner under NSF AWARD 1414736 and by the respective contributors"
  TEXTS packaging/licenses/CLI11.txt)

vek_third_party_part(nlohmann-json
  TITLE "JSON for Modern C++ (nlohmann/json)"
  TARGETS nlohmann_json::nlohmann_json
  LINUX compiled
  WINDOWS compiled
  LICENSE MIT
  COPYRIGHT "2013-2022 Niels Lohmann"
  TEXTS packaging/licenses/nlohmann-json.txt)

vek_third_party_part(Qt
  TITLE "Qt (Qt Core, Qt Gui, Qt Widgets and their plugins)"
  TARGETS Qt6::Core Qt6::Gui Qt6::Widgets
  LINUX package
  WINDOWS dll
  LICENSE LGPL-3.0-only
  COPYRIGHT "The Qt Company Ltd. and other contributors"
  TEXTS {qt}/licenses/LGPL-3.0-only.txt {qt}/licenses/GPL-3.0-only.txt)

vek_third_party_part(inih
  TARGETS PkgConfig::INIH
  LIBRARIES inih
  LINUX package
  WINDOWS none
  LICENSE BSD-3-Clause)

# SHA-256 on Linux; on Windows the system's own bcrypt.dll gives it, which ships with Windows.
vek_third_party_part(nettle
  TARGETS PkgConfig::NETTLE
  LINUX package
  WINDOWS none
  LICENSE "LGPL-3.0-or-later OR GPL-2.0-or-later")

vek_third_party_part(libudev
  TARGETS PkgConfig::UDEV
  LIBRARIES udev
  LINUX package
  WINDOWS none
  LICENSE LGPL-2.1-or-later)

vek_third_party_part(gcc-runtime
  TITLE "The GCC runtime libraries (libstdc++, libgcc)"
  LIBRARIES stdc++ gcc gcc_s gcc_eh -static-libgcc -static-libstdc++
  LINUX package
  WINDOWS compiled
  LICENSE "GPL-3.0-or-later WITH GCC-exception-3.1"
  COPYRIGHT "Free Software Foundation, Inc."
  TEXTS deb:gcc-mingw-w64-base /usr/share/common-licenses/GPL-3)

vek_third_party_part(glibc
  TITLE "The GNU C library (threads)"
  TARGETS Threads::Threads
  LIBRARIES c m pthread dl rt
  LINUX package
  WINDOWS none
  LICENSE LGPL-2.1-or-later)

vek_third_party_part(mingw-w64
  TITLE "The mingw-w64 runtime and winpthreads"
  TARGETS Threads::Threads
  # -static: winpthreads (pthread) linked in, as the rest of the runtime always is.
  LIBRARIES mingw32 mingwex moldname pthread -static
  LINUX none
  WINDOWS compiled
  LICENSE "ZPL-2.1 AND MIT AND BSD-3-Clause"
  COPYRIGHT "the mingw-w64 project and other contributors"
  TEXTS deb:mingw-w64-common)

# What the programs link that needs no notice.
vek_system_libraries(WINDOWS
  REASON "Windows' own DLLs (their import libraries), part of every Windows"
  LIBRARIES kernel32 user32 gdi32 winspool shell32 ole32 oleaut32 uuid comdlg32 advapi32 setupapi bcrypt)
vek_system_libraries(LINUX
  REASON "the sanitizers' runtimes, linked only by the asan and tsan presets, whose programs are not shipped"
  LIBRARIES -fsanitize=*)
