# Read by CPack once per generator: the installer is told apart from the programs in the same
# folder by its name.
if(CPACK_GENERATOR MATCHES "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
elseif(CPACK_GENERATOR STREQUAL "External")
  # The MSI (msi_package.cmake) takes the name as it is: "...-windows-x64.msi".
else()
  # The zip unpacks into a folder of its own, not loose into the user's Downloads.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

# Stripping writes the time it runs into each program's and DLL's header, which would make the
# zip, the installer and the MSI hold different bytes of the same program: one time for the whole
# packaging run instead, or the one SOURCE_DATE_EPOCH gives (binutils' strip takes it from there).
get_property(stripTime GLOBAL PROPERTY VEK_STRIP_TIME)
if(NOT stripTime)
  string(TIMESTAMP stripTime "%s" UTC)
  set_property(GLOBAL PROPERTY VEK_STRIP_TIME ${stripTime})
endif()
set(ENV{SOURCE_DATE_EPOCH} ${stripTime})

# Authenticode signatures for the programs, the installer, its uninstaller and the MSI, or a word
# that there are none.
include(${CMAKE_CURRENT_LIST_DIR}/authenticode.cmake)
