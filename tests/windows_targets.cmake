# Windows builds: the stand-in as DLLs (one that exports every entry point,
# one for each entry point left out, and one that exports none, all from
# the one list of entry points), the checks of the executables, and the
# yardstick program of the benchmarks.

# Writes a module-definition file exporting every entry point but ARGN.
function(write_exports def_file)
  set(exports ${ADL_ENTRY_POINTS})
  if(ARGN)
    list(REMOVE_ITEM exports ${ARGN})
  endif()
  list(JOIN exports "\n    " lines)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "EXPORTS\n    ${lines}\n")
endfunction()

function(add_standin_dll name)
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  write_exports(${def_file} ${ARGN})
  add_library(${name} SHARED vendor_standin/standin_dll.cpp ${def_file})
  target_link_libraries(${name} PRIVATE standin)
  # Only what the definition file lists, even when it lists nothing.
  target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols)
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/standin)
endfunction()

add_standin_dll(standin-all)
foreach(entry_point IN LISTS ADL_ENTRY_POINTS)
  add_standin_dll(standin-no-${entry_point} ${entry_point})
endforeach()
add_standin_dll(standin-none ${ADL_ENTRY_POINTS})

# The programs are static console executables that import only system DLLs,
# stripped, with their version resource and manifest.
foreach(program kx7mode kx7modes kx7modesw)
  set(subsystem CUI)
  if(program STREQUAL "kx7modesw")
    set(subsystem GUI)
  endif()
  set(imports "kernel32.dll\;msvcrt.dll")
  if(NOT program STREQUAL "kx7mode")
    set(imports "advapi32.dll\;${imports}")
  endif()
  add_test(NAME pe.${program}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DBINARY=$<TARGET_FILE:${program}> -DSUBSYSTEM=${subsystem}
            "-DIMPORTS=${imports}"
            -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR} -DPROGRAM=${program} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/package/check_pe.cmake)
endforeach()

# Two builds from different folders give the same bytes.
get_filename_component(toolchain ${CMAKE_TOOLCHAIN_FILE} NAME)
add_test(NAME reproducible
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DREFERENCE=${PROJECT_BINARY_DIR}
          -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/reproduce -DTOOLCHAIN=${toolchain} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
          "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" -P ${CMAKE_CURRENT_SOURCE_DIR}/package/check_reproducible.cmake)
set_tests_properties(reproducible PROPERTIES TIMEOUT 600)

# The yardsticks for the cost of the whole process (see scripts/bench): the
# least programs that do kx7mode's job and the library work of kx7modes'
# check and list, the same through Windows' display calls, one that does
# nothing, and one that does nothing but
# import ADVAPI32, and minimal_modes with the checks of a privileged run
# first, all stripped as the shipped programs are, so that their sizes
# compare.
foreach(yardstick minimal_run minimal_modes minimal_windows nothing_run advapi_run checked_modes)
  set(sources bench/${yardstick}.cpp)
  if(yardstick STREQUAL "checked_modes")
    set(sources bench/minimal_modes.cpp bench/privileged_checks.cpp)
  endif()
  add_executable(${yardstick} ${sources})
  target_include_directories(${yardstick} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${yardstick} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_custom_command(TARGET ${yardstick} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${yardstick}>)
endforeach()
target_link_libraries(advapi_run PRIVATE advapi32)
target_compile_definitions(checked_modes PRIVATE KX7_PRIVILEGED_CHECKS)
target_link_libraries(checked_modes PRIVATE advapi32)

# Starts a program twice at once, for the runs that must take turns; a
# program that crashes, for the fleet recipes; one that squats the change
# lock's name, or holds a file open, before it starts a program; one
# that sends the watcher what Windows sends it; and one that checks what
# the console run was given and that it is gone with its starter.
foreach(tool run_together crash_run hold_first send_to_watcher console_run_check)
  add_executable(${tool} wine/${tool}.cpp)
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-wine)
endforeach()
target_link_options(send_to_watcher PRIVATE -municode)
# A program of a newer version than the package's, put in its folder first.
add_executable(planted_program wine/planted_program.cpp wine/planted_program.rc)
set_target_properties(planted_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-wine)

# One that formats an event's text from a program's message table.
add_executable(event_message_text wine/event_message_text.cpp)
target_link_options(event_message_text PRIVATE -municode)
set_target_properties(event_message_text PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-wine)

# One that squats the watcher's names before it starts.
add_executable(squat_watcher wine/squat_watcher.cpp)
set_target_properties(squat_watcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-wine)

# A test-only kx7modes that plays a SYSTEM run in session 0 (see
# wine/console_user_session_test.cpp), so that the run in the console
# session can be made under Wine, where every process is in session 1.
# Never shipped.
list(TRANSFORM KX7_PLATFORM_WIN32_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE platform_sources)
add_executable(kx7modes_session_test ${PROJECT_SOURCE_DIR}/src/kx7modes/main.cpp ${platform_sources}
                                     wine/console_user_session_test.cpp)
target_include_directories(kx7modes_session_test PRIVATE ${PROJECT_SOURCE_DIR}/src ${event_messages})
add_dependencies(kx7modes_session_test kx7_event_messages)
target_link_options(kx7modes_session_test PRIVATE -municode)
target_link_libraries(kx7modes_session_test PRIVATE kx7modes_tool kx7_loader_win32 ${KX7_PLATFORM_WIN32_LIBRARIES})
set_target_properties(kx7modes_session_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-wine)

# The Windows body's registration of the task against a folder that records
# what it is given, run under Wine (see wine/task_scheduler_folder.cpp).
add_executable(task_scheduler_standin_folder wine/task_scheduler_folder.cpp ${PROJECT_SOURCE_DIR}/src/platform/win32/task_scheduler_win32.cpp
                                             ${PROJECT_SOURCE_DIR}/src/platform/win32/text_encoding_win32.cpp
                                             ${PROJECT_SOURCE_DIR}/src/rules/security_descriptor.cpp)
target_include_directories(task_scheduler_standin_folder PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(task_scheduler_standin_folder PRIVATE kx7_loader_win32 taskschd)
set_target_properties(task_scheduler_standin_folder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-wine)
