# Whether CPack signs the Windows programs, the installer, its uninstaller and the MSI with
# Authenticode (the MSI in msi_package.cmake, through VEK_SIGN_COMMAND, once it is made);
# read at package time, once per generator, from cpack_per_generator.cmake. The certificate
# comes as a PKCS#12 file and a file holding its password, named by VEK_SIGN_PKCS12 and
# VEK_SIGN_PASSWORD_FILE: in the environment of the packaging run or, failing that, in the
# CMake cache (the CPACK_VEK_SIGN_* copies CMakeLists.txt writes into the CPack configuration).
# A set but empty environment variable wins too, so that one run can make an unsigned package.
# VEK_SIGN_TIMESTAMP_URL adds a timestamp from that server (RFC 3161); without one, nothing
# needs the network, and a signature stays valid only as long as the certificate.

foreach(setting PKCS12 PASSWORD_FILE TIMESTAMP_URL)
  if(DEFINED ENV{VEK_SIGN_${setting}})
    set(sign_${setting} "$ENV{VEK_SIGN_${setting}}")
  else()
    set(sign_${setting} "${CPACK_VEK_SIGN_${setting}}")
  endif()
endforeach()

if(sign_PKCS12 STREQUAL "" AND sign_PASSWORD_FILE STREQUAL "")
  # Said once per cpack run, not once per package: the global property outlives the generator's
  # scope.
  get_property(unsignedSaid GLOBAL PROPERTY VEK_UNSIGNED_SAID)
  if(NOT unsignedSaid)
    set_property(GLOBAL PROPERTY VEK_UNSIGNED_SAID TRUE)
    message(NOTICE "UNSIGNED: the Windows programs and the installer are not signed (to sign them, set "
                   "VEK_SIGN_PKCS12 and VEK_SIGN_PASSWORD_FILE; README, Windows)")
  endif()
  return()
endif()

foreach(setting PKCS12 PASSWORD_FILE)
  set(file "${sign_${setting}}")
  if(file STREQUAL "")
    message(FATAL_ERROR "VEK_SIGN_${setting} is not set: signing needs both VEK_SIGN_PKCS12 and VEK_SIGN_PASSWORD_FILE")
  endif()
  # The path goes into makensis's !finalize command, run by the shell, and a relative one would
  # be taken from a folder of CPack's.
  if(NOT IS_ABSOLUTE "${file}")
    message(FATAL_ERROR "VEK_SIGN_${setting}: ${file}: give an absolute path")
  endif()
  if(file MATCHES "[\"'`$\\\\\n]")
    message(FATAL_ERROR "VEK_SIGN_${setting}: ${file}: a path with quotes, \$, ` or \\ cannot be passed to makensis")
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "VEK_SIGN_${setting}: ${file}: no such file")
  endif()
endforeach()
if(sign_TIMESTAMP_URL MATCHES "[\"'`$\\\\ \n]")
  message(FATAL_ERROR "VEK_SIGN_TIMESTAMP_URL: ${sign_TIMESTAMP_URL}: not a URL makensis can pass on")
endif()
find_program(VEK_OSSLSIGNCODE osslsigncode)
if(NOT VEK_OSSLSIGNCODE)
  message(FATAL_ERROR "osslsigncode not found, which signs the Windows programs: install Debian's package osslsigncode (tools/install-deps.sh)")
endif()

set(VEK_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sign_file.cmake)
set(VEK_SIGN_COMMAND "${CPACK_VEK_CMAKE_COMMAND}" -D "VEK_SIGN_TOOL=${VEK_OSSLSIGNCODE}"
  -D "VEK_SIGN_PKCS12=${sign_PKCS12}" -D "VEK_SIGN_PASSWORD_FILE=${sign_PASSWORD_FILE}"
  -D "VEK_SIGN_TIMESTAMP_URL=${sign_TIMESTAMP_URL}" -D "VEK_SIGN_DESCRIPTION=${CPACK_VEK_SIGN_DESCRIPTION}")
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sign_programs.cmake)

if(CPACK_GENERATOR MATCHES "NSIS")
  # makensis signs the uninstaller before it packs it (the installer writes it out as signed) and
  # the installer once it is written; "= 0": a failed signing fails the package.
  set(finalize "")
  foreach(argument IN LISTS VEK_SIGN_COMMAND)
    string(APPEND finalize "\"${argument}\" ")
  endforeach()
  string(APPEND finalize "\"-DVEK_SIGN_FILE=%1\" -P \"${VEK_SIGN_SCRIPT}\"")
  string(APPEND CPACK_NSIS_DEFINES "
  !uninstfinalize '${finalize}' = 0
  !finalize '${finalize}' = 0")
endif()
