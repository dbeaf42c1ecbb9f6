# Native tests: the component and the driver over the in-process stand-in.
find_package(GTest REQUIRED)

add_library(standin_loader STATIC library_loader_standin.cpp)
target_link_libraries(standin_loader PUBLIC standin)

add_executable(unit_tests
  adl_init_test.cpp
  adl_displays_test.cpp
  adl_set_mode_test.cpp
  adl_modes_test.cpp
  scenario_text_test.cpp)
target_link_libraries(unit_tests PRIVATE kx7adl standin_loader GTest::gtest_main)
gtest_discover_tests(unit_tests)

# The driver, built from the same main.cpp as kx7mode.exe.
add_executable(kx7mode_native ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(kx7mode_native PRIVATE kx7adl standin_loader)
