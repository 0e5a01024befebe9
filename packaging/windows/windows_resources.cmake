# Windows resources of the programs: version information and the program icon, which Explorer,
# the Start menu and "Apps & features" show. The icon is rendered from the same SVG as the
# Linux desktop icon, at the sizes Windows picks from.
set(VEK_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/../io.github.vek720.FirmwareUpdate.svg)
set(VEK_WINDOWS_ICON ${CMAKE_BINARY_DIR}/packaging/vek720.ico)

find_program(VEK_RSVG_CONVERT rsvg-convert)
find_program(VEK_IMAGEMAGICK_CONVERT convert)
if(NOT VEK_RSVG_CONVERT OR NOT VEK_IMAGEMAGICK_CONVERT)
  # A build on Windows itself usually has neither: the programs then get their version
  # information without the icon.
  message(STATUS "rsvg-convert or ImageMagick's convert not found: the programs get no icon")
  function(vek_add_windows_resources target description)
    set(VEK_RC_TARGET ${target})
    set(VEK_RC_FILE_NAME ${target}.exe)
    set(VEK_RC_DESCRIPTION ${description})
    set(VEK_RC_ICON_LINE "")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in ${CMAKE_BINARY_DIR}/packaging/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
  endfunction()
  return()
endif()
set(vek_icon_sizes 16 24 32 48 64 256)
set(vek_icon_pngs "")
foreach(size IN LISTS vek_icon_sizes)
  list(APPEND vek_icon_pngs ${CMAKE_BINARY_DIR}/packaging/ico/${size}.png)
endforeach()
set(vek_icon_commands "")
foreach(size IN LISTS vek_icon_sizes)
  list(APPEND vek_icon_commands COMMAND ${VEK_RSVG_CONVERT} -w ${size} -h ${size} ${VEK_ICON_SVG}
       -o ${CMAKE_BINARY_DIR}/packaging/ico/${size}.png)
endforeach()
add_custom_command(OUTPUT ${VEK_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/ico
  ${vek_icon_commands}
  COMMAND ${VEK_IMAGEMAGICK_CONVERT} ${vek_icon_pngs} ${VEK_WINDOWS_ICON}
  DEPENDS ${VEK_ICON_SVG}
  COMMENT "Rendering the Windows program icon"
  VERBATIM)
add_custom_target(vek_windows_icon DEPENDS ${VEK_WINDOWS_ICON})

# Adds the version information (and icon) to the program TARGET.
function(vek_add_windows_resources target description)
  set(VEK_RC_TARGET ${target})
  set(VEK_RC_FILE_NAME ${target}.exe)
  set(VEK_RC_DESCRIPTION ${description})
  set(VEK_RC_ICON_LINE "1 ICON \"${VEK_WINDOWS_ICON}\"")
  set(rc ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VEK_WINDOWS_ICON})
  add_dependencies(${target} vek_windows_icon)
endfunction()
