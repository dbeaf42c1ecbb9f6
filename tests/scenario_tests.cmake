# add_scenario_tests(TARGET ARGUMENTS args... [PROPERTIES props...]): one
# ctest test TARGET/RUN per run of the scenario table, running the runner
# with these arguments. The runs are listed when ctest starts, so that a new
# scenario file needs no new configure.
set(KX7_SCENARIOS ${CMAKE_CURRENT_SOURCE_DIR}/scenarios)

function(add_scenario_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ARGUMENTS;PROPERTIES")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/scenarios-${target}.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "set(KX7_TARGET [==[${target}]==])
set(KX7_RUNNER [==[$<TARGET_FILE:scenario_runner>]==])
set(KX7_SCENARIOS [==[${KX7_SCENARIOS}]==])
set(KX7_RUN_ARGUMENTS [==[${arg_ARGUMENTS}]==])
set(KX7_RUN_PROPERTIES [==[${arg_PROPERTIES}]==])
include([==[${CMAKE_CURRENT_SOURCE_DIR}/scenario_runs.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
