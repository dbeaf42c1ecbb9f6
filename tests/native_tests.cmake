# Native tests: the component and the driver over the in-process stand-in.
find_package(GTest REQUIRED)

add_library(standin_loader STATIC library_loader_standin.cpp)
target_link_libraries(standin_loader PUBLIC standin)
# In the native build the component's loader is the stand-in's.
target_link_libraries(kx7adl INTERFACE standin_loader)

add_executable(unit_tests
  adl_init_test.cpp
  adl_displays_test.cpp
  adl_set_mode_test.cpp
  adl_modes_test.cpp
  mode_list_sequences_test.cpp
  modes_arguments_test.cpp
  scenario_text_test.cpp)
target_link_libraries(unit_tests PRIVATE kx7modes_tool GTest::gtest_main)

# Under valgrind (a build without sanitizers) every program of the tests runs
# in memcheck; any report fails the test.
option(KX7_VALGRIND "Run the tests' programs under valgrind memcheck" OFF)
set(KX7_MEMCHECK valgrind --quiet --error-exitcode=99 --leak-check=full --track-origins=yes)
if(KX7_VALGRIND)
  add_test(NAME memcheck.unit_tests COMMAND ${KX7_MEMCHECK} $<TARGET_FILE:unit_tests>)
else()
  gtest_discover_tests(unit_tests)
endif()

# The programs, built from the same main files as the Windows executables.
add_executable(kx7mode_native ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(kx7mode_native PRIVATE kx7adl)
add_executable(kx7modes_native ${PROJECT_SOURCE_DIR}/src/modes_main.cpp)
target_link_libraries(kx7modes_native PRIVATE kx7modes_tool)

# The scenario table, run against the native driver and, when their builds are
# given, against the Windows programs under Wine.
add_executable(e2e_tests e2e/e2e_test.cpp e2e/process.cpp)
target_link_libraries(e2e_tests PRIVATE standin GTest::gtest)

set(KX7_SCENARIOS ${CMAKE_CURRENT_SOURCE_DIR}/scenarios)
if(KX7_VALGRIND)
  # memcheck is slow: the table runs in shards, side by side.
  list(JOIN KX7_MEMCHECK "," wrapper)
  foreach(shard RANGE 7)
    add_test(NAME memcheck.e2e.${shard}
      COMMAND e2e_tests --target=native --programs=$<TARGET_FILE_DIR:kx7mode_native>
              --scenarios=${KX7_SCENARIOS} --scratch=${CMAKE_CURRENT_BINARY_DIR}/e2e-native
              --wrapper=${wrapper})
    set_tests_properties(memcheck.e2e.${shard} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=8;GTEST_SHARD_INDEX=${shard}")
  endforeach()
else()
  add_test(NAME e2e.native
    COMMAND e2e_tests --target=native --programs=$<TARGET_FILE_DIR:kx7mode_native>
            --scenarios=${KX7_SCENARIOS} --scratch=${CMAKE_CURRENT_BINARY_DIR}/e2e-native)
endif()

set(KX7_WIN32_BUILD "" CACHE PATH "The win32 build whose programs run under Wine")
set(KX7_WIN64_BUILD "" CACHE PATH "The win64 build whose programs run under Wine")
foreach(bits 32 64)
  if(KX7_WIN${bits}_BUILD)
    add_test(NAME e2e.wine${bits}
      COMMAND e2e_tests --target=wine${bits} --programs=${KX7_WIN${bits}_BUILD}
              --standin=${KX7_WIN${bits}_BUILD}/standin
              --scenarios=${KX7_SCENARIOS} --scratch=${CMAKE_CURRENT_BINARY_DIR}/e2e-wine${bits})
  endif()
endforeach()

# The fuzzer, where the compiler has libFuzzer; a short run with a fixed seed
# keeps it building and running, over the inputs that once found a fault.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(fuzz_run fuzz/fuzz_run.cpp fuzz/fixed_run.cpp)
  target_link_libraries(fuzz_run PRIVATE kx7adl)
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

# Static analysis of the product's sources, clean or failing.
option(KX7_LINT "Run clang-tidy and cppcheck over src/ as tests" OFF)
if(KX7_LINT)
  find_program(CLANG_TIDY clang-tidy REQUIRED)
  find_program(CPPCHECK cppcheck REQUIRED)
  set(src ${PROJECT_SOURCE_DIR}/src)
  add_test(NAME lint.clang-tidy
    COMMAND ${CLANG_TIDY} --quiet -p ${PROJECT_BINARY_DIR}
            ${src}/adl.cpp ${src}/main.cpp ${src}/modes_tool.cpp ${src}/modes_main.cpp)
  if(KX7_WIN32_BUILD)
    # The Windows loader compiles only in the cross build's database.
    add_test(NAME lint.clang-tidy.win32
      COMMAND ${CLANG_TIDY} --quiet -p ${KX7_WIN32_BUILD} ${src}/library_loader_win32.cpp)
  endif()
  add_test(NAME lint.cppcheck
    COMMAND ${CPPCHECK} --quiet --enable=warning,style,performance,portability --std=c++17 --inline-suppr
            --error-exitcode=1 --suppress=missingIncludeSystem -I ${src}
            ${src}/adl.cpp ${src}/main.cpp ${src}/modes_tool.cpp ${src}/modes_main.cpp ${src}/library_loader_win32.cpp)
endif()

# Benchmarks (scripts/bench), in the build without sanitizers.
option(KX7_BENCH "Build the benchmarks" OFF)
if(KX7_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(operations_bench bench/operations_bench.cpp)
  target_link_libraries(operations_bench PRIVATE kx7adl benchmark::benchmark)
endif()
