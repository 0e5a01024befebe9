# Each test suite's files compiled as one translation unit (a unity build), in optimised builds.
# With optimisation most of a suite file's compile is code generation for the inline and
# template functions of GoogleTest, GoogleMock and the standard library, the same in every file;
# one unit generates them once. Unoptimised builds compile each file alone, which also proves
# that every file includes what it uses. A suite's files then share one scope: a name at
# namespace scope, in an anonymous namespace too, is given once per suite (a shared one goes in
# the suite's header), and a file's #define reaches the files after it.
if(vek_unoptimised)
  set(vek_unity_default OFF)
else()
  set(vek_unity_default ON)
endif()
option(VEK_UNITY_SUITES "Compile the files of each test suite as one unit" ${vek_unity_default})

function(vek_batch_suite_files target)
  if(VEK_UNITY_SUITES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()
