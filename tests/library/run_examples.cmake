# run_examples.cmake: runs the engine's examples in one fresh folder, in the
# order given, and compares what each prints on standard output with the
# "What it prints:" block of its source's opening comment, which is therefore
# never out of date. Run as
#
#   cmake -DPROGRAMS=<dir> -DSOURCES=<dir> -DWORK=<dir> -DEXAMPLES=<a,b,...> -P run_examples.cmake
#
# where <dir>/example_<name> is the program of <SOURCES>/<name>.cpp.
cmake_minimum_required(VERSION 3.25)
foreach(var PROGRAMS SOURCES WORK EXAMPLES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_examples.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" EXAMPLES "${EXAMPLES}") # a list may come with commas
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(failed)
foreach(example ${EXAMPLES})
  # The expected output: the comment lines after "// What it prints:", up to
  # the first line that is not a comment, with "//   " taken off.
  file(READ ${SOURCES}/${example}.cpp source)
  string(REGEX MATCH "\n// What it prints:\n(//[^\n]*\n)*" expected "${source}")
  string(REGEX REPLACE "^\n// What it prints:\n" "" expected "${expected}")
  string(REGEX REPLACE "(^|\n)//   " "\\1" expected "${expected}")
  string(REGEX REPLACE "(^|\n)//" "\\1" expected "${expected}")
  string(STRIP "${expected}" expected)
  if(expected STREQUAL "")
    message(SEND_ERROR "${example}.cpp: no \"// What it prints:\" block")
    list(APPEND failed ${example})
    continue()
  endif()

  execute_process(COMMAND ${PROGRAMS}/example_${example} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  TIMEOUT 120)
  string(REGEX REPLACE "[ \t]+\n" "\n" output "${output}")
  string(STRIP "${output}" output)
  if(NOT status STREQUAL "0" OR NOT output STREQUAL expected)
    message(SEND_ERROR "example ${example}: exit status ${status}\n"
                       "--- expected:\n${expected}\n--- printed:\n${output}\n--- standard error:\n${errors}")
    list(APPEND failed ${example})
  else()
    message(STATUS "example ${example}: as its comment says")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "examples that did not print what their comment says: ${failed}")
endif()
