# Fails, naming them, when a program needs Qt libraries at run time, directly or through the
# libraries it loads. -DPROGRAM=<path>
cmake_minimum_required(VERSION 3.25)

file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${PROGRAM}
  RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(qt ${resolved} ${unresolved})
list(FILTER qt INCLUDE REGEX "libQt[0-9]")
if(qt)
  list(JOIN qt "\n  " qt)
  message(FATAL_ERROR "${PROGRAM} loads Qt:\n  ${qt}")
endif()
list(LENGTH resolved count)
message(STATUS "${PROGRAM} loads ${count} libraries, none of Qt")
