# Included by ctest when it starts (see add_scenario_tests): lists the runs of
# the scenario table and adds one test for each. A file that cannot be read
# stops ctest here, before any run.
execute_process(COMMAND "${KX7_RUNNER}" --list "--scenarios=${KX7_SCENARIOS}" ${KX7_RUN_ARGUMENTS}
  OUTPUT_VARIABLE runs ERROR_VARIABLE problem RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The scenario table cannot be read:\n${problem}")
endif()
string(STRIP "${runs}" runs)
string(REPLACE "\n" ";" runs "${runs}")
foreach(run IN LISTS runs)
  set(test "${KX7_TARGET}/${run}")
  add_test("${test}" "${KX7_RUNNER}" "--run=${run}" "--scenarios=${KX7_SCENARIOS}" ${KX7_RUN_ARGUMENTS})
  set_tests_properties("${test}" PROPERTIES TIMEOUT 900 ${KX7_RUN_PROPERTIES})
endforeach()
