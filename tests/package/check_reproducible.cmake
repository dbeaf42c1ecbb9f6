# Builds the programs again from a copy of the sources in another folder and
# checks that the executables and their debug information come out byte for
# byte as in REFERENCE, the build under test.
cmake_minimum_required(VERSION 3.25)

set(copy ${SCRATCH}/source)
set(build ${SCRATCH}/build)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${copy})
foreach(part CMakeLists.txt cmake src tests)
  file(COPY ${SOURCE}/${part} DESTINATION ${copy})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${copy}/cmake/${TOOLCHAIN}
          -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DBUILD_TESTING=OFF
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target kx7mode kx7modes kx7modesw OUTPUT_QUIET
                  RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "the second build in ${build} failed")
endif()
foreach(file kx7mode.exe kx7mode.exe.debug kx7modes.exe kx7modes.exe.debug kx7modesw.exe kx7modesw.exe.debug)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${file} ${build}/${file}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${file} differs between ${REFERENCE} and ${build}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
