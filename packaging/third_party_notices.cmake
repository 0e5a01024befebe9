# The notices of third_party_parts.cmake as each package carries them, and what the shipped
# programs link, written for the test that compares the two (packaging_third_party_parts).
include(${CMAKE_CURRENT_LIST_DIR}/read_third_party_parts.cmake)

# A library or linker flag as the list of parts names it: -lNAME, a path to libNAME.a (.so, .dll.a,
# .lib) or NAME as NAME; the flags that bring in a library as they are; empty for every other flag.
function(vek_link_item out item)
  string(REGEX REPLACE "^SHELL:" "" item "${item}")
  if(item MATCHES "^-l(.+)$")
    set(item ${CMAKE_MATCH_1})
  elseif(item MATCHES "^-(static|static-libgcc|static-libstdc\\+\\+|pthread|fsanitize=.*)$")
  elseif(item MATCHES "^-" OR item MATCHES "^LINKER:")
    set(item "")  # e.g. -Wl,-z,relro: no library
  elseif(item MATCHES "/")
    get_filename_component(item "${item}" NAME)
    string(REGEX REPLACE "^lib" "" item "${item}")
    string(REGEX REPLACE "\\.(a|so|dll\\.a|dll|lib)(\\.[0-9.]+)?$" "" item "${item}")
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# What `programs` link, directly or through our own libraries: the imported targets (libraries
# from outside this project) in `out`, and in `outLibraries` every library and linker flag that
# comes without a target: named plainly, by path or by -l, in link options, in the toolchain's
# linker flags and standard libraries, and the compiler's own runtime libraries (CMake's
# CMAKE_CXX_IMPLICIT_LINK_LIBRARIES). What an imported target brings with it is the part's own
# business: Qt's dependencies are Qt's.
function(vek_linked_imported_targets out outLibraries)
  set(pending ${ARGN})
  set(seen "")
  set(imported "")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND
    "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}} ${CMAKE_CXX_STANDARD_LIBRARIES}")
  set(plain ${flags} ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    foreach(property IN ITEMS LINK_OPTIONS INTERFACE_LINK_OPTIONS)
      get_target_property(options ${target} ${property})
      if(options)
        list(APPEND plain ${options})
      endif()
    endforeach()
    foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${target} ${property})
      if(NOT libraries)
        continue()
      endif()
      foreach(library IN LISTS libraries)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
        # Imported targets are seen only below the folder that found them, so they are
        # known by their namespace; our own have none.
        if(library MATCHES "::")
          list(APPEND imported ${library})
        elseif(TARGET ${library})
          get_target_property(aliased ${library} ALIASED_TARGET)
          if(aliased)
            list(APPEND pending ${aliased})
          else()
            list(APPEND pending ${library})
          endif()
        else()
          list(APPEND plain ${library})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(libraries "")
  foreach(item IN LISTS plain)
    vek_link_item(item "${item}")
    if(NOT item STREQUAL "")
      list(APPEND libraries "${item}")
    endif()
  endforeach()
  foreach(list IN ITEMS imported libraries)
    list(REMOVE_DUPLICATES ${list})
    list(SORT ${list})
  endforeach()
  set(${out} ${imported} PARENT_SCOPE)
  set(${outLibraries} ${libraries} PARENT_SCOPE)
endfunction()

# One line per shipped program, "program=target ... library ...", for the test (a flag may
# hold a comma: -fsanitize=address,undefined).
function(vek_write_linked_parts file)
  set(lines "")
  foreach(program IN LISTS ARGN)
    vek_linked_imported_targets(imported libraries ${program})
    list(APPEND imported ${libraries})
    list(JOIN imported " " imported)
    string(APPEND lines "${program}=${imported}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# A text as the body of a field of a Debian control-style file: every line indented by one
# space, empty lines as " .".
function(vek_debian_field_body out text)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " body " ${text}")
  # Twice, as two empty lines in a row share the newline between them.
  string(REPLACE "\n \n" "\n .\n" body "${body}")
  string(REPLACE "\n \n" "\n .\n" body "${body}")
  set(${out} "${body}\n" PARENT_SCOPE)
endfunction()

# The Debian package's copyright file: our own work, then each part compiled into the
# programs with its licence text. Parts that come as Debian packages carry their own.
function(vek_write_debian_copyright file)
  set(text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vek720-update
Upstream-Contact: VEK720 updater developers <vek720-update@example.org>

Files: *
Copyright: 2026 VEK720 updater developers
License: LicenseRef-proprietary
 No licence has been granted yet: all rights are reserved by the copyright
 holders. The parts below are third-party software compiled into the programs,
 each under its own licence.
")
  vek_parts_shipped(parts LINUX compiled)
  foreach(id IN LISTS parts)
    foreach(field IN ITEMS TITLE LICENSE COPYRIGHT TEXTS TARGETS)
      get_property(${field} GLOBAL PROPERTY VEK_PART_${id}_${field})
    endforeach()
    set(version "")
    list(GET TARGETS 0 first)
    string(REGEX REPLACE "::.*" "" package "${first}")
    if(${package}_VERSION)
      set(version " ${${package}_VERSION}")
    endif()
    set(body "")
    foreach(textFile IN LISTS TEXTS)
      file(READ ${PROJECT_SOURCE_DIR}/${textFile} content)
      string(APPEND body "${content}\n")
    endforeach()
    vek_debian_field_body(body "${body}")
    # The parts are header-only libraries, compiled in: no file of theirs is in the package,
    # so the paragraph names them by where they come from.
    string(APPEND text "
Files: third-party/${id}/*
Copyright: ${COPYRIGHT}
Comment: ${TITLE}${version}, compiled into the programs.
License: ${LICENSE}
${body}")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# The shipped programs among `programs` that link one of the part's targets; every one for the
# compiler's own runtime, which has none.
function(vek_part_programs out id)
  get_property(targets GLOBAL PROPERTY VEK_PART_${id}_TARGETS)
  if(NOT targets)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(found "")
  foreach(program IN LISTS ARGN)
    vek_linked_imported_targets(imported libraries ${program})
    foreach(target IN LISTS targets)
      if(target IN_LIST imported)
        list(APPEND found ${program})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The Windows packages' licenses/: notices.txt, made from notices.txt.in and the list of parts,
# and the licence text of each part beside it. Qt's own texts, and those of the code of others
# in the Qt parts that ship (their list goes into notices.txt), come from the Qt build as
# licenses/qt/. `qtPrefix` is empty without the desktop program.
function(vek_install_windows_notices qtPrefix)
  set(VEK_WINDOWS_SHIPPED vek720-update)
  if(TARGET vek720-firmware-update)
    list(APPEND VEK_WINDOWS_SHIPPED vek720-firmware-update)
  endif()
  set(parts_text "")
  vek_parts_shipped(parts WINDOWS compiled dll)
  foreach(id IN LISTS parts)
    foreach(field IN ITEMS TITLE LICENSE TEXTS TARGETS WINDOWS)
      get_property(${field} GLOBAL PROPERTY VEK_PART_${id}_${field})
    endforeach()
    vek_part_programs(programs ${id} ${VEK_WINDOWS_SHIPPED})
    if(NOT programs)
      continue()  # e.g. Qt, when the desktop program is not built
    endif()
    set(version "")
    if(TARGETS)
      list(GET TARGETS 0 first)
      string(REGEX REPLACE "::.*" "" package "${first}")
      if(${package}_VERSION)
        set(version " ${${package}_VERSION}")
      endif()
    endif()
    list(TRANSFORM programs APPEND .exe)
    list(JOIN programs " and " programs)
    if(WINDOWS STREQUAL "dll")
      set(how "as DLLs beside ${programs}, which you may replace (see below)")
    else()
      set(how "compiled into ${programs}")
    endif()
    set(files "")
    foreach(text IN LISTS TEXTS)
      if(text MATCHES "^\\{qt\\}/licenses/(.*)$")
        set(name qt/${CMAKE_MATCH_1})
      elseif(text MATCHES "^deb:(.*)$")
        set(source /usr/share/doc/${CMAKE_MATCH_1}/copyright)
        if(NOT EXISTS ${source})
          message(FATAL_ERROR "${source} not found: the notice of ${id} comes from the toolchain's Debian package ${CMAKE_MATCH_1}")
        endif()
        set(name ${id}/${CMAKE_MATCH_1}-copyright.txt)
        install(FILES ${source} DESTINATION licenses/${id} RENAME ${CMAKE_MATCH_1}-copyright.txt)
      else()
        set(source ${text})
        if(NOT IS_ABSOLUTE ${source})
          set(source ${PROJECT_SOURCE_DIR}/${text})
        endif()
        get_filename_component(base ${source} NAME_WE)
        set(name ${id}/${base}.txt)
        install(FILES ${source} DESTINATION licenses/${id} RENAME ${base}.txt)
      endif()
      list(APPEND files ${name})
    endforeach()
    list(JOIN files ", " files)
    string(APPEND parts_text "- ${TITLE}${version}, ${how}.\n  Licence: ${LICENSE}. Text: ${files}\n")
  endforeach()
  set(VEK_QT_ATTRIBUTIONS "")
  if(qtPrefix)
    # The list of attributions goes into notices.txt, the recipe's version stays with the build.
    install(DIRECTORY ${qtPrefix}/licenses/ DESTINATION licenses/qt
            PATTERN attributions.txt EXCLUDE PATTERN notices-version.txt EXCLUDE)
    # Its texts are named relative to Qt's licenses/, which ships as licenses/qt/: the notices
    # name every text relative to licenses/.
    file(STRINGS ${qtPrefix}/licenses/attributions.txt lines)
    set(attributions "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^(  Licence: .*\\. Text: )(.*)$" AND NOT CMAKE_MATCH_2 STREQUAL "none")
        set(head "${CMAKE_MATCH_1}")
        string(REPLACE ", " ";" texts "${CMAKE_MATCH_2}")
        list(TRANSFORM texts PREPEND qt/)
        list(JOIN texts ", " texts)
        set(line "${head}${texts}")
      endif()
      string(APPEND attributions "${line}\n")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qtPrefix}/licenses/attributions.txt)
    set(VEK_QT_ATTRIBUTIONS "Code of others in Qt
--------------------
Qt Core, Qt Gui, Qt Widgets and the plugins contain code of others, each under its own
licence, as Qt's sources list it (their qt_attribution.json files). Its texts are in qt\\
in this folder, under the names given (some of this code is used on other systems only).

${attributions}
")
  endif()
  set(VEK_THIRD_PARTY_PARTS "${parts_text}")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/notices.txt.in ${CMAKE_CURRENT_BINARY_DIR}/notices.txt @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/notices.txt DESTINATION licenses)
endfunction()
