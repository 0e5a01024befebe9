# Writes the EXIT STATUS section of vek720-update(1), for help2man --include, from the table in
# the README, so that the manual page and the README cannot tell two stories.
#   cmake -DREADME=README.md -DOUTPUT=exit-status.h2m -P exit_status_from_readme.cmake
file(STRINGS "${README}" lines ENCODING UTF-8)

set(rows "")
set(inTable FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\| *Exit status *\\| *Meaning *\\|")
    set(inTable TRUE)
  elseif(inTable AND line MATCHES "^\\|[- |]+\\|$")
    # the header's rule
  elseif(inTable AND line MATCHES "^\\| *([0-9]+) *\\| *(.*[^ ]) *\\|$")
    set(status "${CMAKE_MATCH_1}")
    set(meaning "${CMAKE_MATCH_2}")
    # Markdown code spans become bold; their hyphens are option dashes, not word breaks.
    string(REGEX REPLACE "\\\\" "\\\\e" meaning "${meaning}")
    while(meaning MATCHES "`([^`]*)`")
      set(code "${CMAKE_MATCH_1}")
      string(REPLACE "-" "\\-" bold "${code}")
      string(REPLACE "`${code}`" "\\fB${bold}\\fR" meaning "${meaning}")
    endwhile()
    string(APPEND rows ".TP\n.B ${status}\n${meaning}\n")
  elseif(inTable)
    break()
  endif()
endforeach()

if(rows STREQUAL "")
  message(FATAL_ERROR "${README}: no table \"| Exit status | Meaning |\" with rows \"| N | text |\"")
endif()
file(WRITE "${OUTPUT}" "[EXIT STATUS]\n${rows}")
