# Builds the programs as a plain Release build with warnings as errors: -O3 lets GCC follow more
# code than the tests' build does, and so warn of more, some of it wrongly. The tree is kept, so
# that a run after a change builds only what changed.
#   cmake -DSOURCE_DIR=<dir> -DBUILD_DIR=<dir> -DGENERATOR=<name> -DCXX=<compiler> -P ReleaseBuild.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DVARDEL_WERROR=ON
                        -DVARDEL_BUILD_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${output}configuring the Release build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${output}building the Release build failed")
endif()
message("Release build built")
