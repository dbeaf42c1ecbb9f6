# The task that deploy/ ships is valid against the Task Scheduler schema's
# part in tests/schema/task.xsd, and that schema is no rubber stamp: the
# same task with an event trigger's delay before its query fails it. Its
# instances policy is Parallel: the policy holds for the task, not for each
# user, so that any other would let a watcher left in one session keep the
# next user's log-on from starting theirs (the watcher keeps one a session).
foreach(variable XMLLINT SCHEMA TASK SCRATCH)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not given")
  endif()
endforeach()
execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${TASK} RESULT_VARIABLE invalid ERROR_VARIABLE why)
if(invalid)
  message(FATAL_ERROR "${TASK} is not a valid task: ${why}")
endif()
execute_process(COMMAND iconv -f UTF-16 -t UTF-8 ${TASK} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${TASK} is not UTF-16 text, as Task Scheduler exports a task")
endif()
string(REGEX MATCHALL "<MultipleInstancesPolicy>[^<]*</MultipleInstancesPolicy>" policies "${text}")
if(NOT policies STREQUAL "<MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>")
  message(FATAL_ERROR "${TASK} must start each session's watcher (MultipleInstancesPolicy Parallel), not: ${policies}")
endif()
string(REGEX REPLACE "(<Subscription>[^\n]*</Subscription>)([\r\n ]*)(<Delay>[^<]*</Delay>)" "\\3\\2\\1" swapped "${text}")
string(REPLACE "encoding=\"UTF-16\"" "encoding=\"UTF-8\"" swapped "${swapped}")
if(swapped STREQUAL text)
  message(FATAL_ERROR "no event trigger with a delay in ${TASK} to try the schema with")
endif()
file(WRITE ${SCRATCH}/swapped-task.xml "${swapped}")
execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${SCRATCH}/swapped-task.xml RESULT_VARIABLE invalid
                OUTPUT_QUIET ERROR_QUIET)
if(NOT invalid)
  message(FATAL_ERROR "the schema takes an event trigger whose delay comes before its query")
endif()
