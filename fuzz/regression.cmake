# Included by the main build: the harnesses built by clang as an external
# project, and one test per harness that runs it once over every input of its
# corpus (crashes found earlier included), under the sanitizers.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/harnesses.cmake)
find_program(RELAYBIRD_CLANGXX NAMES clang++-14 clang++ REQUIRED)

set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
set(fuzz_args -DCMAKE_CXX_COMPILER=${RELAYBIRD_CLANGXX})
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND fuzz_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(relaybird_fuzz
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${fuzz_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${fuzz_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

foreach(name IN LISTS RELAYBIRD_FUZZ_HARNESSES)
  add_test(NAME fuzz_${name}
    COMMAND ${fuzz_dir}/${name}_fuzz -runs=0 -artifact_prefix=${fuzz_dir}/regression-${name}-
            ${CMAKE_CURRENT_LIST_DIR}/corpus/${name}
    WORKING_DIRECTORY ${fuzz_dir})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300)
endforeach()
