# Fails, naming every file and line or target at fault, when an #include under src/ or a
# library link of one of our targets points up the layers, when a layer below the windows
# (firmware, link, ports, what the front ends share in app/, the update session, the
# station's core) uses Qt, when
# a target of the command line links Qt, or when a source stands where no layer is (src/
# itself, a folder of no layer, a subfolder of a layer, a front end's folder under src/).
# -DSOURCE_DIR=<src> -DLINKS_FILE=<file of "target=library,library,..." lines>
# -DQT_FREE_TARGETS=<target,target,...>
cmake_minimum_required(VERSION 3.25)

set(order "firmware -> link -> ports -> app -> session -> station -> ui -> front ends (gui, cli)")

# The layer of each source folder and of each library target; higher uses lower only. Qt
# begins with the windows (ui): everything below them is shared with the command line.
set(layer_firmware 0)
set(layer_link 1)
set(layer_ports 2)
set(layer_app 3)
set(layer_session 4)
set(layer_station 5)
set(layer_ui 6)
set(layer_gui 7)
set(layer_cli 7)
set(target_layer_vek_firmware 0)
set(target_layer_vek_protocol 1)
set(target_layer_vek_link 1)
set(target_layer_vek_ports 2)
set(target_layer_vek_app 3)
set(target_layer_vek_session 4)
set(target_layer_vek_station 5)
set(target_layer_vek_ui_core 6)
set(target_layer_vek_ui 6)
set(target_layer_vek_gui 7)
set(target_layer_vek_cli 7)

# The layer a path under src/ (or an include's path) belongs to: its first folder. The front
# ends, gui/ and cli/, stand beside src/; their layer is named so that an include of theirs
# from src/ is caught.
function(layer_of path out)
  string(REGEX MATCH "^[a-z_]+" folder "${path}")
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

set(faults "")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  layer_of("${source}" folder)
  # Each layer's files stand directly in its folder; a front end has no folder under src/.
  if(NOT DEFINED layer_${folder} OR folder STREQUAL "cli" OR folder STREQUAL "gui" OR
     NOT source MATCHES "^[a-z_]+/[^/]+$")
    string(APPEND faults "  src/${source}: in no layer (sources stand in src/<layer>/)\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+/[^\"]*)\"")
      layer_of("${CMAKE_MATCH_1}" used)
      if(DEFINED layer_${used} AND layer_${used} GREATER layer_${folder})
        string(APPEND faults "  src/${source}: ${line} (${folder} must not use ${used})\n")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<Q" AND layer_${folder} LESS layer_ui)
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
  message(FATAL_ERROR "Arrows that point up the layers (${order}), or sources in no layer:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources, every #include and library link points down (${order})")
