# The runner's update mode refuses a file whose runs the native programs do
# not make (here a batch script for Wine's cmd), names it, and leaves it as
# it was.
set(copy ${SCRATCH}/deploy/detect.scenario)
file(REMOVE_RECURSE ${SCRATCH})
get_filename_component(scenarios ${SOURCE} DIRECTORY)
file(COPY ${SOURCE} DESTINATION ${SCRATCH}/deploy)
file(COPY ${scenarios}/../common DESTINATION ${SCRATCH})
execute_process(COMMAND ${RUNNER} --update --target=native --programs=${PROGRAMS} --scratch=${SCRATCH}/runs ${copy}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the update of ${copy} succeeded: ${out}${err}")
endif()
if(NOT err MATCHES "runs only on wine, not native; .*detect.scenario is not rewritten")
  message(FATAL_ERROR "the refusal does not name the file: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE} ${copy} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${copy} was changed")
endif()
