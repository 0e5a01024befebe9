# Read by CPack once per generator: the installer is told apart from the programs in the same
# folder by its name.
if(CPACK_GENERATOR MATCHES "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
else()
  # The zip unpacks into a folder of its own, not loose into the user's Downloads.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

# Authenticode signatures for the programs, the installer and its uninstaller, or a word that
# there are none.
include(${CMAKE_CURRENT_LIST_DIR}/authenticode.cmake)
