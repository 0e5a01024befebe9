# The program has backends for two systems: Windows (the _win32 files) and Linux (the _linux
# files, and the _posix ones that need only POSIX). Each CMakeLists.txt that picks a backend
# says if(WIN32) ... elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux") ... else() and calls this in the
# else(): on any other system configure stops, naming what is missing, rather than building the
# Linux files where /proc, memfd or sysfs may not be what they expect.
function(vek_no_backend what)
  message(FATAL_ERROR "No backend for ${CMAKE_SYSTEM_NAME}: ${what} exists for Windows and Linux only")
endfunction()
