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
  modes_arguments_test.cpp
  scenario_text_test.cpp)
target_link_libraries(unit_tests PRIVATE kx7modes_tool GTest::gtest_main)
gtest_discover_tests(unit_tests)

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
add_test(NAME e2e.native
  COMMAND e2e_tests --target=native --programs=$<TARGET_FILE_DIR:kx7mode_native>
          --scenarios=${KX7_SCENARIOS} --scratch=${CMAKE_CURRENT_BINARY_DIR}/e2e-native)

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
