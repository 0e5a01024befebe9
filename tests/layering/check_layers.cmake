# Fails, naming every file and line or target at fault, when an #include under src/ or a
# library link of one of our targets points up the layers, or when firmware, link or what
# the front ends share in app/ (not app/gui/) use Qt, or a target of the command line links it.
# -DSOURCE_DIR=<src> -DLINKS_FILE=<file of "target=library,library,..." lines>
# -DQT_FREE_TARGETS=<target,target,...>
cmake_minimum_required(VERSION 3.25)

# The layer of each source folder and of each library target; higher uses lower only.
set(layer_firmware 0)
set(layer_link 1)
set(layer_ui 2)
set(layer_app 3)
set(target_layer_vek_firmware 0)
set(target_layer_vek_protocol 1)
set(target_layer_vek_link 1)
set(target_layer_vek_ui_core 2)
set(target_layer_vek_ui 2)
set(target_layer_vek_app 3)
set(target_layer_vek_app_gui 3)

set(faults "")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[a-z_]+" folder "${source}")
  if(NOT DEFINED layer_${folder})
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
      set(used ${CMAKE_MATCH_1})
      if(DEFINED layer_${used} AND layer_${used} GREATER layer_${folder})
        string(APPEND faults "  src/${source}: ${line} (${folder} must not use ${used})\n")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<Q" AND
           (layer_${folder} LESS_EQUAL layer_link OR source MATCHES "^app/[^/]+$"))
      string(APPEND faults "  src/${source}: ${line} (${folder} must not use Qt)\n")
    endif()
  endforeach()
endforeach()

string(REPLACE "," ";" qt_free_targets "${QT_FREE_TARGETS}")
file(STRINGS ${LINKS_FILE} targets)
foreach(entry IN LISTS targets)
  string(REGEX MATCH "^([^=]+)=(.*)$" parsed "${entry}")
  set(target ${CMAKE_MATCH_1})
  string(REPLACE "," ";" libraries "${CMAKE_MATCH_2}")
  foreach(library IN LISTS libraries)
    if(DEFINED target_layer_${library} AND DEFINED target_layer_${target} AND
       target_layer_${library} GREATER target_layer_${target})
      string(APPEND faults "  target ${target} links ${library}, a layer above it\n")
    endif()
    if(target IN_LIST qt_free_targets AND library MATCHES "^Qt[0-9]*::")
      string(APPEND faults "  target ${target} links ${library}: the command line must not need Qt\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Arrows that point up the layers (app -> ui -> link -> firmware):\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources, every #include and library link points down")
