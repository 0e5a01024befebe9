# Debian's build flags (dpkg-buildflags) for package builds, as Debian's own packages are built:
# _FORTIFY_SOURCE, the stack protector, relro and immediate binding (hardening=+all adds
# bindnow), PIE (the compilers' default), and what a newer dpkg adds (Debian 13's: stack clash
# and branch protection).
# The release presets switch it on; a user's own build and the sanitizer and fuzz builds stay as
# they are. CMake reads CXXFLAGS and LDFLAGS from the environment but never CPPFLAGS, which is
# where the fortify define lives, so the flags are taken here rather than from the environment.
option(VEK_DEBIAN_BUILD_FLAGS "Compile and link with the flags of dpkg-buildflags (hardening=+all)" OFF)
if(NOT VEK_DEBIAN_BUILD_FLAGS)
  return()
endif()
if(CMAKE_CROSSCOMPILING OR VEK_SANITIZE)
  message(STATUS "Debian build flags: not for cross or sanitizer builds")
  return()
endif()
find_program(VEK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VEK_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (Debian: dpkg-dev): built without Debian's hardening flags")
  return()
endif()

set(debianFlags "")
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # From the source folder: its -ffile-prefix-map then maps the source paths to ".".
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${VEK_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
  endif()
  string(APPEND debianFlags "\n   ${kind}: ${value}")
  separate_arguments(value UNIX_COMMAND "${value}")
  set(debian${kind} ${value})
endforeach()
add_compile_options(${debianCPPFLAGS} ${debianCXXFLAGS})
add_link_options(${debianLDFLAGS})
message(STATUS "Debian build flags:${debianFlags}")
