# Configures and builds a small CMake project afresh and prints what the tools said; a test names
# the words it expects (PASS_REGULAR_EXPRESSION), "fixture built" when both steps succeed.
#   cmake -DFIXTURE=<dir> -DBUILD_DIR=<dir> -DGENERATOR=<name> -DCXX=<compiler> \
#         -DLAYERS_DIR=<the folder of Layers.cmake> [-DOPTION=-DNAME=ON] -P BuildFixture.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${BUILD_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${FIXTURE}" -B "${BUILD_DIR}" -G "${GENERATOR}"
                        -DCMAKE_CXX_COMPILER=${CXX} -DVARDEL_CMAKE_DIR=${LAYERS_DIR} ${OPTION}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring ${FIXTURE} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building ${FIXTURE} failed")
endif()
message("fixture built")
