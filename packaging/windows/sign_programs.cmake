# CPack's pre-build script while signing (authenticode.cmake): signs every program in the staging
# folder, so that the zip, the installer and the MSI hold them signed. It runs after CPack has
# stripped them (stripping a signed program would break its signature) and before they are packed.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
if(NOT programs)
  # A package said to be signed must not go out with its programs unsigned because they moved.
  message(FATAL_ERROR "sign_programs.cmake: no program (*.exe) in ${CPACK_TEMPORARY_DIRECTORY} to sign")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${VEK_SIGN_COMMAND} -D "VEK_SIGN_FILE=${program}" -P "${VEK_SIGN_SCRIPT}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
