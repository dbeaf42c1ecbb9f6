# Native tests: the component and the programs over the in-process stand-in,
# and the scenario table against them and, when their builds are given,
# against the Windows programs under Wine.
find_package(GTest REQUIRED)
include(scenario_tests.cmake)

# The platform of every native program here: a loader that hands out the
# stand-in, a clock whose pauses take no time, Latin-1 as the code page.
add_library(standin_platform OBJECT platform_standins/library_loader.cpp platform_standins/clock.cpp platform_standins/text_encoding.cpp platform_standins/log_file.cpp
  platform_standins/standard_streams.cpp platform_standins/change_lock.cpp platform_standins/session.cpp platform_standins/task_scheduler.cpp platform_standins/watch_events.cpp
  platform_standins/object_security.cpp platform_standins/program_file.cpp platform_standins/event_log.cpp
  platform_standins/windows_error.cpp platform_standins/policy.cpp
  platform_standins/windows_display.cpp)
# The stand-ins answer with the programs' own rules (log paths, the console
# run's status line), which kx7modes_tool holds.
target_link_libraries(standin_platform PUBLIC standin kx7_vendor kx7modes_tool)

add_executable(unit_tests
  unit/adl_init_test.cpp
  unit/adl_displays_test.cpp
  unit/adl_set_mode_test.cpp
  unit/adl_modes_test.cpp
  unit/mode_list_sequences_test.cpp
  unit/arguments_test.cpp
  unit/unattended_test.cpp
  unit/process_test.cpp
  unit/library_search_test.cpp
  unit/wrapping_ticks_test.cpp
  unit/console_run_test.cpp
  unit/change_lock_test.cpp
  unit/object_security_test.cpp
  unit/log_file_test.cpp
  unit/security_descriptor_test.cpp
  unit/sha256_test.cpp
  unit/task_test.cpp unit/watch_test.cpp unit/event_log_test.cpp
  unit/policy_test.cpp
  e2e/process.cpp
  unit/scenario_language_test.cpp)
target_link_libraries(unit_tests PRIVATE kx7modes_tool standin_platform GTest::gtest_main)
target_compile_definitions(unit_tests PRIVATE KX7_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Under valgrind (a build without sanitizers) every program of the tests runs
# in memcheck; any report fails the test.
option(KX7_VALGRIND "Run the tests' programs under valgrind memcheck" OFF)
set(KX7_MEMCHECK valgrind --quiet --error-exitcode=99 --leak-check=full --track-origins=yes)
if(KX7_VALGRIND)
  # The scenario runner's process runner waits on a pidfd, which valgrind
  # cannot follow; it is the test harness, never run under memcheck itself.
  add_test(NAME memcheck.unit_tests COMMAND ${KX7_MEMCHECK} $<TARGET_FILE:unit_tests> --gtest_filter=-ProcessTest.*)
else()
  gtest_discover_tests(unit_tests)
endif()

# The programs, from the same mains as the Windows executables.
add_executable(kx7mode_native ${PROJECT_SOURCE_DIR}/src/kx7mode/main.cpp)
target_link_libraries(kx7mode_native PRIVATE kx7mode_run standin_platform)
add_executable(kx7modes_native ${PROJECT_SOURCE_DIR}/src/kx7modes/main.cpp)
target_link_libraries(kx7modes_native PRIVATE kx7modes_tool standin_platform)
add_executable(kx7modesw_native ${PROJECT_SOURCE_DIR}/src/kx7modes/main.cpp)
target_compile_definitions(kx7modesw_native PRIVATE KX7_WINDOWLESS)
target_link_libraries(kx7modesw_native PRIVATE kx7modes_tool standin_platform)

add_executable(scenario_runner e2e/runner.cpp e2e/process.cpp)
target_link_libraries(scenario_runner PRIVATE standin)

# The scenario table natively, or under memcheck.
set(native_arguments --target=native --programs=$<TARGET_FILE_DIR:kx7mode_native>
    --scratch=${CMAKE_CURRENT_BINARY_DIR}/scenario-runs)
if(KX7_VALGRIND)
  list(JOIN KX7_MEMCHECK "," wrapper)
  add_scenario_tests(memcheck ARGUMENTS ${native_arguments} --wrapper=${wrapper})
else()
  add_scenario_tests(native ARGUMENTS ${native_arguments})
  add_test(NAME runner.update-refuses-wine-runs
    COMMAND ${CMAKE_COMMAND} -DRUNNER=$<TARGET_FILE:scenario_runner> -DPROGRAMS=$<TARGET_FILE_DIR:kx7mode_native>
            -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/scenarios/deploy/detect.scenario
            -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/update-refusal -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_update_refuses.cmake)
endif()

# The scenario table against the Windows programs, each build in a Wine
# prefix of its own that one run at a time may use.
set(KX7_WIN32_BUILD "" CACHE PATH "The win32 build whose programs run under Wine")
set(KX7_WIN64_BUILD "" CACHE PATH "The win64 build whose programs run under Wine")
set(wine_recipe ${PROJECT_SOURCE_DIR}/scripts/kx7-wine)
foreach(bits 32 64)
  set(build ${KX7_WIN${bits}_BUILD})
  if(NOT build)
    continue()
  endif()
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine${bits}-prefix)
  add_test(NAME wine${bits}.prepare COMMAND ${wine_recipe} ${prefix} ${bits} prepare)
  add_test(NAME wine${bits}.stop COMMAND ${wine_recipe} ${prefix} ${bits} stop)
  set_tests_properties(wine${bits}.prepare PROPERTIES FIXTURES_SETUP wine${bits} RESOURCE_LOCK wine${bits} TIMEOUT 600)
  set_tests_properties(wine${bits}.stop PROPERTIES FIXTURES_CLEANUP wine${bits} RESOURCE_LOCK wine${bits})
  add_scenario_tests(wine${bits}
    ARGUMENTS --target=wine${bits} --programs=${build} --standin=${build}/standin --wine=${wine_recipe}
              --prefix=${prefix} --deploy=${PROJECT_SOURCE_DIR}/deploy --scratch=${CMAKE_CURRENT_BINARY_DIR}/scenario-runs-wine${bits}
    PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  add_test(NAME wine${bits}.task
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_task_wine.sh ${build} ${wine_recipe} ${prefix} ${bits}
            ${CMAKE_CURRENT_SOURCE_DIR}/schema/task.xsd)
  set_tests_properties(wine${bits}.task PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  add_test(NAME wine${bits}.trust COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_trust_wine.sh ${build} ${wine_recipe} ${prefix} ${bits})
  set_tests_properties(wine${bits}.trust PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  add_test(NAME wine${bits}.task-folder
    COMMAND ${wine_recipe} ${prefix} ${bits} run wine ${build}/tests-wine/task_scheduler_standin_folder.exe)
  set_tests_properties(wine${bits}.task-folder PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  add_test(NAME wine${bits}.policy
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_policy_wine.sh ${build} ${wine_recipe} ${prefix} ${bits}
            ${PROJECT_SOURCE_DIR}/policy/kx7mode.admx ${PROJECT_SOURCE_DIR}/policy/en-US/kx7mode.adml)
  set_tests_properties(wine${bits}.policy PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  add_test(NAME wine${bits}.events COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_events_wine.sh ${build} ${wine_recipe} ${prefix} ${bits})
  set_tests_properties(wine${bits}.events PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  add_test(NAME wine${bits}.windows-way
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_windows_way_wine.sh ${build} ${wine_recipe}
            ${CMAKE_CURRENT_BINARY_DIR}/wine${bits}-windows-way-prefix ${bits})
  set_tests_properties(wine${bits}.windows-way PROPERTIES TIMEOUT 600)
  add_test(NAME wine${bits}.watch COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_watch_wine.sh ${build} ${wine_recipe} ${prefix} ${bits})
  set_tests_properties(wine${bits}.watch PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
  # The package: its tables, and installed, upgraded and removed by msiexec.
  add_test(NAME msi${bits}.tables
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_msi.sh ${build} ${bits} ${CMAKE_CURRENT_BINARY_DIR}/msi${bits}-tables)
  add_test(NAME wine${bits}.msi
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/check_msi_wine.sh ${build} ${wine_recipe} ${prefix} ${bits}
            ${CMAKE_CURRENT_BINARY_DIR}/msi${bits}-wine)
  set_tests_properties(wine${bits}.msi PROPERTIES FIXTURES_REQUIRED wine${bits} RESOURCE_LOCK wine${bits})
endforeach()

# The task that deploy/ ships, against the Task Scheduler schema.
find_program(XMLLINT xmllint REQUIRED)
add_test(NAME deploy.task-schema
  COMMAND ${CMAKE_COMMAND} -DXMLLINT=${XMLLINT} -DSCHEMA=${CMAKE_CURRENT_SOURCE_DIR}/schema/task.xsd
          -DTASK=${PROJECT_SOURCE_DIR}/deploy/kx7mode-task.xml -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/package/check_task_schema.cmake)

# The Windows bodies release nothing by hand, only through their owners.
add_test(NAME source.owners COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/source/check_owners.cmake)
# Every source file as clang-format writes it.
add_test(NAME source.format COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/source/check_format.sh ${PROJECT_SOURCE_DIR})

# No include runs up from a lower folder of src/ to a higher one.
add_test(NAME source.layers COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/source/check_layers.cmake)

# The recipes' PowerShell and batch twins, read side by side.
add_test(NAME deploy.recipes COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_recipes.sh ${PROJECT_SOURCE_DIR}/deploy)

# Authenticode signing with a throwaway certificate, and the signed program
# under Wine.
if(KX7_WIN32_BUILD)
  add_test(NAME wine32.signing
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_signing.sh ${KX7_WIN32_BUILD} ${wine_recipe}
            ${CMAKE_CURRENT_BINARY_DIR}/wine32-prefix ${CMAKE_CURRENT_BINARY_DIR}/signing)
  set_tests_properties(wine32.signing PROPERTIES FIXTURES_REQUIRED wine32 RESOURCE_LOCK wine32)
endif()

# The release as scripts/package makes it, twice, in two time zones; and
# each architecture's package replacing the other's on a 64-bit prefix.
if(KX7_WIN32_BUILD AND KX7_WIN64_BUILD)
  add_test(NAME wine64.msi-architectures
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_msi_architectures.sh ${KX7_WIN32_BUILD} ${KX7_WIN64_BUILD} ${wine_recipe}
            ${CMAKE_CURRENT_BINARY_DIR}/wine64-prefix ${CMAKE_CURRENT_BINARY_DIR}/msi-architectures)
  set_tests_properties(wine64.msi-architectures PROPERTIES FIXTURES_REQUIRED wine64 RESOURCE_LOCK wine64)
  add_test(NAME package.reproducible COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_package.sh ${CMAKE_CURRENT_BINARY_DIR}/package)
  set_tests_properties(package.reproducible PROPERTIES TIMEOUT 900)
endif()

# The fuzzer, where the compiler has libFuzzer; a short run with a fixed seed
# keeps it building and running, over the inputs that once found a fault.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(fuzz_run fuzz/fuzz_run.cpp)
  target_link_libraries(fuzz_run PRIVATE kx7mode_run kx7modes_tool standin_platform)
  target_link_options(fuzz_run PRIVATE -fsanitize=fuzzer)
  # New inputs go to the first folder, a scratch one emptied before each run,
  # so that the checkout is only read and every run starts alike.
  set(smoke_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz-smoke-corpus)
  add_test(NAME fuzz.smoke.reset COMMAND ${CMAKE_COMMAND} -E rm -rf ${smoke_corpus})
  set_tests_properties(fuzz.smoke.reset PROPERTIES FIXTURES_SETUP fuzz-corpus)
  add_test(NAME fuzz.smoke
    COMMAND fuzz_run -seed=1 -runs=50000 -max_len=2048 -create_missing_dirs=1
            ${smoke_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions)
  set_tests_properties(fuzz.smoke PROPERTIES FIXTURES_REQUIRED fuzz-corpus)
endif()

# Benchmarks (scripts/bench), in the build without sanitizers.
option(KX7_BENCH "Build the benchmarks" OFF)
if(KX7_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(operations_bench bench/operations_bench.cpp)
  target_link_libraries(operations_bench PRIVATE kx7adl standin_platform benchmark::benchmark)
endif()
