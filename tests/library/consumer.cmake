# consumer.cmake: what a programmer does with the library. It installs the
# build into a fresh prefix, then, using nothing of the source tree but the
# examples' and this test's sources:
#   1. compiles every installed header on its own (a header that includes one
#      that was not installed, or needs another to come first, fails here);
#   2. builds the examples and a program using both libraries as an outside
#      CMake project with find_package(vandrel CONFIG REQUIRED);
#   3. builds the same with a plain compiler line from pkg-config;
# and runs what it built, checking the examples' output against their comments.
#
#   cmake -DBUILD=<build dir> -DSOURCE=<project root> -DWORK=<scratch dir>
#         -DCXX=<compiler> -DFLAGS=<compile and link flags> -DGENERATOR=<generator>
#         -DEXAMPLES=<a,b,...> -P consumer.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD SOURCE WORK CXX GENERATOR EXAMPLES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consumer.cmake: ${var} is not set")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
string(REPLACE "," ";" EXAMPLES "${EXAMPLES}")
string(REPLACE ";" "," example_names "${EXAMPLES}") # for run(), which takes a list apart

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status STREQUAL "0")
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${line}\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# The programs and their manual pages, whose source is the README.
foreach(program recaster dbftool flagflip argsieve)
  if(NOT EXISTS ${prefix}/bin/${program})
    message(FATAL_ERROR "bin/${program} is not installed")
  endif()
  set(page ${prefix}/share/man/man1/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "share/man/man1/${program}.1 is not installed")
  endif()
  file(READ ${page} text)
  if(NOT text MATCHES "\n\\.SH NAME\n${program} \\\\- ")
    message(FATAL_ERROR "${program}.1 has no NAME line")
  endif()
  find_program(MAN man)
  if(MAN)
    execute_process(COMMAND ${MAN} --warnings=w -l ${page} RESULT_VARIABLE status
                    OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
    if(NOT status STREQUAL "0" OR NOT warnings STREQUAL "" OR NOT shown MATCHES "DESCRIPTION")
      message(FATAL_ERROR "man -l ${program}.1: status ${status}\n${warnings}")
    endif()
  endif()
endforeach()

# 1. Every installed header alone, with the package's include folder only.
set(incdir ${prefix}/include/vandrel)
file(GLOB_RECURSE headers RELATIVE ${incdir} ${incdir}/*)
if(NOT "engine/engine4.h" IN_LIST headers OR NOT "winlib/w4.h" IN_LIST headers)
  message(FATAL_ERROR "the public headers are not installed under include/vandrel: ${headers}")
endif()
foreach(header ${headers})
  # Internal headers (the shared parts of one layer's files) are named so, or
  # include the public header themselves; none may reach the install.
  file(STRINGS ${incdir}/${header} includes_all REGEX "#[ \t]*include[ \t]*\"engine/engine4.h\"")
  if(header MATCHES "internal" OR (includes_all AND NOT header STREQUAL "engine/engine4.h"))
    message(FATAL_ERROR "internal header installed: ${header} (a public header includes it)")
  endif()
  file(WRITE ${WORK}/headers/${header}.cpp "#include \"${header}\"\n")
  run(${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${incdir} ${WORK}/headers/${header}.cpp)
endforeach()
list(LENGTH headers count)
message(STATUS "${count} installed headers compile on their own")

# The version the package says it has is the headers' version.
file(STRINGS ${incdir}/engine/base/version4.h version REGEX "^#define VANDREL_VERSION \"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" version "${version}")
set(version_line "headers ${version}, library ${version}")

function(check_version program)
  execute_process(COMMAND ${program} RESULT_VARIABLE status OUTPUT_VARIABLE output)
  if(NOT status STREQUAL "0" OR NOT output MATCHES "^${version_line}, number [0-9]+\n$")
    message(FATAL_ERROR "${program}: status ${status}, printed:\n${output}\nexpected: ${version_line}")
  endif()
endfunction()

# 2. find_package.
set(cmake_args -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run(${CMAKE_COMMAND} -S ${SOURCE}/examples/engine -B ${WORK}/cmake-examples ${cmake_args})
run(${CMAKE_COMMAND} --build ${WORK}/cmake-examples)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/library/consumer -B ${WORK}/cmake-consumer ${cmake_args})
run(${CMAKE_COMMAND} --build ${WORK}/cmake-consumer)
check_version(${WORK}/cmake-consumer/version_check)
if(EXISTS ${WORK}/cmake-consumer/version_check_shared)
  check_version(${WORK}/cmake-consumer/version_check_shared)
endif()
run(${CMAKE_COMMAND} -DPROGRAMS=${WORK}/cmake-examples -DSOURCES=${SOURCE}/examples/engine
    -DWORK=${WORK}/cmake-run -DEXAMPLES=${example_names} -P ${CMAKE_CURRENT_LIST_DIR}/run_examples.cmake)
message(STATUS "find_package: examples and version_check built and ran")

# 3. pkg-config and one compiler line per program.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
# lib/ or lib/<multiarch>/, as GNUInstallDirs chose for the build's prefix.
file(GLOB_RECURSE pc_files ${prefix}/*/vandrel.pc)
if(NOT pc_files)
  message(FATAL_ERROR "vandrel.pc is not installed")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
function(pkg_flags out)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "pkg-config ${ARGN}: ${errors}")
  endif()
  separate_arguments(output UNIX_COMMAND "${output}")
  set(${out} ${output} PARENT_SCOPE)
endfunction()
pkg_flags(engine_flags vandrel-console)
pkg_flags(all_flags vandrel-winlib vandrel-console)
file(MAKE_DIRECTORY ${WORK}/pc-examples)
foreach(example ${EXAMPLES})
  run(${CXX} -std=c++20 ${flags} ${SOURCE}/examples/engine/${example}.cpp
      -o ${WORK}/pc-examples/example_${example} ${engine_flags})
endforeach()
run(${CXX} -std=c++20 ${flags} ${SOURCE}/tests/library/consumer/version_check.cpp
    -o ${WORK}/pc-examples/version_check ${all_flags})
check_version(${WORK}/pc-examples/version_check)
run(${CMAKE_COMMAND} -DPROGRAMS=${WORK}/pc-examples -DSOURCES=${SOURCE}/examples/engine
    -DWORK=${WORK}/pc-run -DEXAMPLES=${example_names} -P ${CMAKE_CURRENT_LIST_DIR}/run_examples.cmake)
message(STATUS "pkg-config: examples and version_check built and ran")
