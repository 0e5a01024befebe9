# Signs one Windows program, installer, uninstaller or MSI in place with Authenticode, through
# osslsigncode; run by sign_programs.cmake, by makensis (!finalize, !uninstfinalize) and by
# msi_package.cmake, with the settings authenticode.cmake chose:
#   cmake -D VEK_SIGN_FILE=FILE -D VEK_SIGN_TOOL=osslsigncode -D VEK_SIGN_PKCS12=FILE
#         -D VEK_SIGN_PASSWORD_FILE=FILE -D VEK_SIGN_DESCRIPTION=TEXT [-D VEK_SIGN_TIMESTAMP_URL=URL]
#         -P sign_file.cmake
# osslsigncode reads the password from its file (-readpass): given as -pass, it would stand on a
# command line that every user of the machine can read in ps.
cmake_minimum_required(VERSION 3.25)

foreach(setting VEK_SIGN_FILE VEK_SIGN_TOOL VEK_SIGN_PKCS12 VEK_SIGN_PASSWORD_FILE VEK_SIGN_DESCRIPTION)
  if("${${setting}}" STREQUAL "")
    message(FATAL_ERROR "sign_file.cmake: ${setting} not given")
  endif()
endforeach()
set(timestamp "")
if(NOT "${VEK_SIGN_TIMESTAMP_URL}" STREQUAL "")
  set(timestamp -ts "${VEK_SIGN_TIMESTAMP_URL}")
endif()

# osslsigncode writes a new file; renamed over the old one only once it is whole, so that a
# failed signing leaves no half-signed program behind for the package.
set(signed "${VEK_SIGN_FILE}.signed")
file(REMOVE "${signed}")
execute_process(
  COMMAND "${VEK_SIGN_TOOL}" sign -pkcs12 "${VEK_SIGN_PKCS12}" -readpass "${VEK_SIGN_PASSWORD_FILE}"
          -h sha256 -n "${VEK_SIGN_DESCRIPTION}" ${timestamp} -in "${VEK_SIGN_FILE}" -out "${signed}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${signed}")
  string(STRIP "${output}" output)
  message(FATAL_ERROR "Signing ${VEK_SIGN_FILE} with ${VEK_SIGN_PKCS12} failed (osslsigncode: ${status}):\n${output}")
endif()
file(RENAME "${signed}" "${VEK_SIGN_FILE}")
message(STATUS "Signed ${VEK_SIGN_FILE}")
