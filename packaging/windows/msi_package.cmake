# CPack's External generator runs this once it has staged the install tree (stripped, and with its
# programs signed by sign_programs.cmake when signing): makes the MSI from msi.wxs and the staged
# files with wixl, then signs the MSI itself. The file list is written here from what the staging
# folder holds, so that every file the zip and the NSIS installer get goes into the MSI too.

find_program(VEK_WIXL wixl)
find_program(VEK_WIXL_HEAT wixl-heat)
if(NOT VEK_WIXL OR NOT VEK_WIXL_HEAT)
  message(FATAL_ERROR "wixl or wixl-heat not found, which make the MSI: install Debian's packages wixl and msitools (tools/install-deps.sh)")
endif()

# Windows Installer compares three fields, the first two up to 255, the third up to 65535; a
# fourth would be ignored in upgrades, so that two versions differing there only would count as
# the same.
set(version "${CPACK_PACKAGE_VERSION}")
if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
   OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "msi_package.cmake: version ${version} is not one an MSI can carry (major.minor.build, at most 255.255.65535)")
endif()
# CMake's regular expressions have no counted repetition.
foreach(digits 4 8 12)
  string(REPEAT "[0-9A-F]" ${digits} hex${digits})
endforeach()
if(NOT CPACK_VEK_MSI_UPGRADE_CODE MATCHES "^${hex8}-${hex4}-${hex4}-${hex4}-${hex12}$")
  message(FATAL_ERROR "msi_package.cmake: CPACK_VEK_MSI_UPGRADE_CODE '${CPACK_VEK_MSI_UPGRADE_CODE}' is not a GUID in capitals")
endif()
# The ProductCode names one version: derived from the UpgradeCode and the version, the same for
# every build of a version and new for each version. A rebuild of the same version, installed
# over it, is then that product already installed, not a second product beside it.
string(UUID productCode NAMESPACE "${CPACK_VEK_MSI_UPGRADE_CODE}" NAME "${version}" TYPE SHA1 UPPER)

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staged}" "${staged}/*")
if(NOT files)
  message(FATAL_ERROR "msi_package.cmake: nothing staged in ${staged}")
endif()
list(SORT files)
list(TRANSFORM files PREPEND "./")
list(JOIN files "\n" fileList)
set(work "${CPACK_TOPLEVEL_DIRECTORY}/msi")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/files.txt" "${fileList}\n")
# One component per file, each the key path of its own, with GUIDs wixl derives from the path:
# the same in every version.
execute_process(
  COMMAND "${VEK_WIXL_HEAT}" --var var.SourceDir --directory-ref INSTALLDIR --component-group InstalledFiles
          --win64 -p ./
  INPUT_FILE "${work}/files.txt"
  OUTPUT_FILE "${work}/files.wxs"
  RESULT_VARIABLE status
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl-heat on the files of ${staged} failed (${status}): ${output}")
endif()

set(defines
  "ProductName=${CPACK_PACKAGE_INSTALL_DIRECTORY}"
  "ProductVersion=${version}"
  "ProductCode=${productCode}"
  "UpgradeCode=${CPACK_VEK_MSI_UPGRADE_CODE}"
  "Manufacturer=${CPACK_PACKAGE_VENDOR}"
  "Description=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
  "RegistryKey=Software\\${CPACK_PACKAGE_VENDOR}\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}"
  # The NSIS installer's "Apps & features" entry, which the MSI will not install over.
  "NsisEntry=${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}"
  # wixl finds files by relative paths only (an absolute one is "not found"): it runs in the
  # staging folder.
  "SourceDir=."
  "Win64=yes")
if(NOT "${CPACK_VEK_MSI_DESKTOP_PROGRAM}" STREQUAL "")
  list(APPEND defines "DesktopProgram=${CPACK_VEK_MSI_DESKTOP_PROGRAM}")
endif()
if(NOT "${CPACK_VEK_MSI_ICON}" STREQUAL "")
  file(RELATIVE_PATH icon "${staged}" "${CPACK_VEK_MSI_ICON}")
  list(APPEND defines "Icon=${icon}")
endif()
# wixl takes "-D" and its value as two arguments only.
list(TRANSFORM defines PREPEND "-D;")

set(msi "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
file(REMOVE "${msi}")
execute_process(
  COMMAND "${VEK_WIXL}" --arch x64 ${defines} -o "${msi}" "${CPACK_VEK_MSI_SOURCE}" "${work}/files.wxs"
  WORKING_DIRECTORY "${staged}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS "${msi}")
  file(REMOVE "${msi}")
  string(STRIP "${output}" output)
  message(FATAL_ERROR "wixl on ${CPACK_VEK_MSI_SOURCE} failed (${status}):\n${output}")
endif()

# Signed as the other Windows files are (authenticode.cmake), once it holds the signed programs.
if(DEFINED VEK_SIGN_COMMAND)
  execute_process(COMMAND ${VEK_SIGN_COMMAND} -D "VEK_SIGN_FILE=${msi}" -P "${VEK_SIGN_SCRIPT}"
    COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")
