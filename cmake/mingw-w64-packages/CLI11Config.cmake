# CLI11 (Debian libcli11-dev) for the mingw build; see mingw-w64-x86_64.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/header_only_host_package.cmake)
vek_header_only_host_package(CLI11::CLI11 CLI)
set(CLI11_FOUND TRUE)
