# Helpers shared by every library of the project.

# Warnings and language level for one target.
function(darir_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
  # Debug builds let the standard library check indexes, empty containers and null pointers (same ABI).
  target_compile_definitions(${target} PRIVATE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
  if(DARIR_FUZZ)
    # Coverage for libFuzzer in every library the fuzz targets reach.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(DARIR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(DARIR_TSAN)
    # -O1: the thread sanitizer's runs are slow enough without unoptimised code under them.
    target_compile_options(${target} PRIVATE -fsanitize=thread -O1 -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# darir_add_library(name SOURCES ... [DEPS ...])
# A static library `name` whose headers are included as "<folder>/<file>.h"
# from the repository root.
function(darir_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  darir_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# darir_add_area_library(name AREAS ... [DEPS ...])
# One library `name` made of those areas (sub-folders) that have a CMakeLists.txt, each adding its
# own sources, dependencies and tests; no library at all when none has one.
function(darir_add_area_library name)
  cmake_parse_arguments(ARG "" "" "AREAS;DEPS" ${ARGN})
  set(present "")
  foreach(area IN LISTS ARG_AREAS)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      list(APPEND present ${area})
    endif()
  endforeach()
  if(NOT present)
    return()
  endif()
  darir_add_library(${name} DEPS ${ARG_DEPS})
  foreach(area IN LISTS present)
    add_subdirectory(${area})
  endforeach()
endfunction()

# darir_add_tests(name SOURCES ... [DEPS ...])
# One test executable `name` per library, its tests discovered by CTest.
# May be called more than once for the same name: later calls add sources.
# ctest run in a folder of the build reads only that folder's test file: each folder declaring tests
# sets the tests' environment itself, as the top one does.
function(darir_test_environment)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/cmake/TestEnvironment.cmake)
endfunction()

function(darir_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT DARIR_BUILD_TESTS)
    return()
  endif()
  if(TARGET ${name})
    target_sources(${name} PRIVATE ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
    darir_target_defaults(${name})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "DARIR_TEST=1")
    darir_test_environment()
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
endfunction()
