# The end-to-end table run in Octave.  Included by the Octave build, which
# sets RAYEVAL_OCTAVE_MEX_DIR to the folder holding rayeval.mex and
# intersects.mex (and RAYEVAL_OCTAVE_CLI to octave-cli).  The exporter is a
# plain native program: it writes the table of tests/e2e/cases.cpp as
# e2e_cases.m, which run_octave_cases.m runs against the modules.
if(NOT DEFINED RAYEVAL_OCTAVE_MEX_DIR)
  message(FATAL_ERROR "tests/e2e/octave.cmake needs RAYEVAL_OCTAVE_MEX_DIR")
endif()
if(NOT RAYEVAL_OCTAVE_CLI)
  find_program(RAYEVAL_OCTAVE_CLI octave-cli REQUIRED)
endif()

set(e2e_dir ${CMAKE_SOURCE_DIR}/tests/e2e)
set(e2e_out ${CMAKE_BINARY_DIR}/e2e)
add_executable(e2e_export_octave ${e2e_dir}/export_octave.cpp ${e2e_dir}/cases.cpp)
target_include_directories(e2e_export_octave PRIVATE ${e2e_dir})
set_target_properties(e2e_export_octave PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON
  RUNTIME_OUTPUT_DIRECTORY ${e2e_out})
target_compile_options(e2e_export_octave PRIVATE -ffp-contract=off)

add_custom_command(OUTPUT ${e2e_out}/e2e_cases.m
  COMMAND e2e_export_octave ${e2e_out}/e2e_cases.m
  DEPENDS e2e_export_octave
  COMMENT "Exporting the end-to-end cases for Octave"
  VERBATIM)
add_custom_target(e2e_octave_cases ALL DEPENDS ${e2e_out}/e2e_cases.m)

# Started like every Octave process of the project (scripts/octave-run.sh).
add_test(NAME octave.e2e
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/octave-run.sh
          "addpath('${e2e_dir}'); run_octave_cases('${RAYEVAL_OCTAVE_MEX_DIR}', '${e2e_out}')")
set_tests_properties(octave.e2e PROPERTIES
  ENVIRONMENT "LC_ALL=C.UTF-8;RAYEVAL_OCTAVE_CLI=${RAYEVAL_OCTAVE_CLI}")
