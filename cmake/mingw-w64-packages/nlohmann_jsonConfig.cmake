# nlohmann-json (Debian nlohmann-json3-dev) for the mingw build; see mingw-w64-x86_64.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/header_only_host_package.cmake)
vek_header_only_host_package(nlohmann_json::nlohmann_json nlohmann)
set(nlohmann_json_FOUND TRUE)
