# Compares the list of third-party parts (packaging/third_party_parts.cmake) with what the
# shipped programs link, and with the notices made from it:
#   - every library a shipped program links, as an imported target, by name, by path or through
#     a linker flag (the compiler's own runtime included), is a part of the list for this
#     system, or one of the system's libraries that need no notice;
#   - every part the list ships on this system is linked by a shipped program;
#   - the notices name each part that is compiled in or shipped beside the programs, and the
#     Debian copyright file carries its licence text, as Debian's format wants it.
# -DSOURCE_DIR=<project> -DSYSTEM=LINUX|WINDOWS -DLINKED=<third_party_linked.txt>
# -DNOTICES=<the generated copyright file or notices.txt>
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/packaging/read_third_party_parts.cmake)

set(problems "")
get_property(parts GLOBAL PROPERTY VEK_PARTS)
get_property(systemLibraries GLOBAL PROPERTY VEK_SYSTEM_LIBRARIES_${SYSTEM})

# Whether `item` is one of `names`; a name that ends in * stands for every item it begins.
function(vek_named_in out item)
  set(found FALSE)
  foreach(name IN LISTS ARGN)
    if(name STREQUAL item OR (name MATCHES "^(.*)\\*$" AND item MATCHES "^${CMAKE_MATCH_1}"))
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

file(STRINGS ${LINKED} lines)
set(linked_anywhere "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${line}")
  set(program ${CMAKE_MATCH_1})
  string(REPLACE " " ";" targets "${CMAKE_MATCH_2}")
  foreach(target IN LISTS targets)
    list(APPEND linked_anywhere ${target})
    vek_named_in(known "${target}" ${systemLibraries})
    foreach(id IN LISTS parts)
      get_property(partTargets GLOBAL PROPERTY VEK_PART_${id}_TARGETS)
      get_property(partLibraries GLOBAL PROPERTY VEK_PART_${id}_LIBRARIES)
      get_property(how GLOBAL PROPERTY VEK_PART_${id}_${SYSTEM})
      if((target IN_LIST partTargets OR target IN_LIST partLibraries) AND NOT how STREQUAL "none")
        set(known TRUE)
      endif()
    endforeach()
    if(NOT known)
      string(APPEND problems "  ${program} links ${target}, which packaging/third_party_parts.cmake does not name "
                             "for ${SYSTEM}: add it to a part with its licence and the way it ships, or to the "
                             "system's libraries that need no notice\n")
    endif()
  endforeach()
endforeach()

file(READ ${NOTICES} notices)
foreach(id IN LISTS parts)
  foreach(field IN ITEMS TITLE TARGETS LIBRARIES TEXTS ${SYSTEM})
    get_property(${field} GLOBAL PROPERTY VEK_PART_${id}_${field})
  endforeach()
  set(how ${${SYSTEM}})
  if(how STREQUAL "none")
    continue()
  endif()
  set(linked FALSE)
  foreach(target IN LISTS TARGETS LIBRARIES)
    if(target IN_LIST linked_anywhere)
      set(linked TRUE)
    endif()
  endforeach()
  if((TARGETS OR LIBRARIES) AND NOT linked)
    # Qt on Windows when the desktop program is not built is the one expected case.
    if(NOT (id STREQUAL "Qt" AND NOT lines MATCHES "vek720-firmware-update"))
      string(APPEND problems "  ${id} is listed for ${SYSTEM}, but no shipped program links ${TARGETS} ${LIBRARIES}\n")
    endif()
    continue()
  endif()
  if(how STREQUAL "package")
    continue()  # its own Debian package carries its notice
  endif()
  string(FIND "${notices}" "${TITLE}" at)
  if(at EQUAL -1)
    string(APPEND problems "  ${NOTICES} does not name ${TITLE}\n")
  endif()
  if(SYSTEM STREQUAL "LINUX")
    foreach(text IN LISTS TEXTS)
      file(STRINGS ${SOURCE_DIR}/${text} textLines)
      foreach(textLine IN LISTS textLines)
        string(STRIP "${textLine}" textLine)
        string(FIND "${notices}" "${textLine}" at)
        if(NOT textLine STREQUAL "" AND at EQUAL -1)
          string(APPEND problems "  ${NOTICES} misses the licence text of ${id} (${text}): \"${textLine}\"\n")
          break()
        endif()
      endforeach()
    endforeach()
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The third-party parts and what is shipped differ:\n${problems}")
endif()
list(REMOVE_DUPLICATES linked_anywhere)
list(JOIN linked_anywhere ", " linked_anywhere)
message(STATUS "Every linked library has its part and notice: ${linked_anywhere}")
