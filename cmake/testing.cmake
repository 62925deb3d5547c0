# Helpers for the test tree: one GoogleTest executable per family, its cases
# registered with ctest one by one so that the output names what ran.
find_package(GTest REQUIRED)
include(GoogleTest)

# recaster_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [DEFINES <defs...>])
function(recaster_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gtest_main
                        Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  # NO_PRETTY_VALUES: a case is named by its parameter name, not by a dump of
  # the parameter (which may hold addresses that change from run to run).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# recaster_glob_library(<name> <glob patterns...>): a static library of every
# source matching the patterns, with the project root as include directory so
# that headers are named "platform/...", "engine/...", "winlib/...".
function(recaster_glob_library name)
  set(patterns)
  foreach(p ${ARGN})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${p})
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  if(NOT srcs)
    message(FATAL_ERROR "library ${name}: no sources match ${ARGN}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
