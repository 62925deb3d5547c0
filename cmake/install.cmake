# install.cmake: the engine and the window library as a library other programs
# build on, under the package name `vandrel` (the Vandrel database library).
# `cmake --install build --prefix P` puts
#
#   P/include/vandrel/     engine/engine4.h, winlib/w4.h and every header they
#                          include (found by following their #include lines, so
#                          internal headers stay out)
#   P/lib/                 libvandrel_<target>.a for every engine layer, the
#                          window library and the platform layer; with
#                          VANDREL_SHARED also libvandrel.so (engine + platform)
#                          and libvandrel_winlib.so, versioned, soname .MAJOR
#   P/lib/vandrel/         report_console.o, the console reporting calls
#   P/lib/cmake/vandrel/   the CMake package (find_package(vandrel CONFIG))
#   P/lib/pkgconfig/       vandrel.pc, vandrel-winlib.pc, vandrel-console.pc
#   P/bin/                 the programs
#   P/share/man/man1/      their manual pages (cmake/readme-man.py)
#
# Nothing here names an engine layer: they come from the GLOBAL property
# engine_layer_targets that engine/CMakeLists.txt fills, bottom layer first, so
# a new layer is installed, exported and linked in the right order as soon as
# it is declared there. Included from the top CMakeLists.txt after every
# library and program is defined.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VANDREL_SHARED "Also build and install shared versions of the engine and the window library" OFF)

# ---- the version: the one copy is engine/base/version4.h -------------------
set(vandrel_version_header ${PROJECT_SOURCE_DIR}/engine/base/version4.h)
file(STRINGS ${vandrel_version_header} version_lines REGEX "^#define VANDREL_VERSION")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "VANDREL_VERSION_${part} ([0-9]+)" found "${version_lines}")
  if(NOT found)
    message(FATAL_ERROR "engine/base/version4.h: no VANDREL_VERSION_${part}")
  endif()
  set(vandrel_version_${part} ${CMAKE_MATCH_1})
endforeach()
set(vandrel_version ${vandrel_version_MAJOR}.${vandrel_version_MINOR}.${vandrel_version_PATCH})
if(NOT version_lines MATCHES "VANDREL_VERSION \"${vandrel_version}\"")
  message(FATAL_ERROR "engine/base/version4.h: VANDREL_VERSION is not \"${vandrel_version}\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vandrel_version_header})

# ---- what is installed ------------------------------------------------------
get_property(vandrel_layers GLOBAL PROPERTY engine_layer_targets)
if(NOT vandrel_layers)
  message(FATAL_ERROR "install.cmake: engine/CMakeLists.txt declared no engine_layer_targets")
endif()
set(vandrel_libs ${vandrel_layers} winlib platform)
set(vandrel_incdir ${CMAKE_INSTALL_INCLUDEDIR}/vandrel)
set(vandrel_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)

# vandrel_header_closure(<out> <header>...): the headers (paths from the
# project root) reachable from the given ones through #include lines ("..."
# and <...> naming a file of the tree).
# Every one must exist in the tree; the list is worked out again when one of
# them changes.
function(vandrel_header_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "public header ${header} is missing (included by one of ${seen})")
    endif()
    list(APPEND seen ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" included "${line}")
      # <...> names a system header unless the tree has a file of that name.
      if(line MATCHES "include[ \t]*\"" OR EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND todo ${included})
      endif()
    endforeach()
  endwhile()
  list(TRANSFORM seen PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

vandrel_header_closure(vandrel_engine_headers engine/engine4.h)
vandrel_header_closure(vandrel_public_headers engine/engine4.h winlib/w4.h)
foreach(header ${vandrel_public_headers})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${vandrel_incdir}/${dir})
endforeach()

# In the tree the libraries name the project root as include folder; an
# installed one names P/include/vandrel instead. The installed archives carry
# the package's prefix so that they do not clash with other libraries in P/lib.
foreach(target ${vandrel_libs} engine engine_report_console)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped)
  if(dirs)
    foreach(dir ${dirs})
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    endforeach()
  endif()
  list(APPEND wrapped "$<INSTALL_INTERFACE:${vandrel_incdir}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endforeach()
foreach(target ${vandrel_libs})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME vandrel_${target})
endforeach()
# The sorter and the index builder run threads.
list(GET vandrel_layers 0 vandrel_bottom)
target_link_libraries(${vandrel_bottom} INTERFACE Threads::Threads)

# The same names in the tree as in the package, for the examples.
foreach(target ${vandrel_libs} engine)
  add_library(vandrel::${target} ALIAS ${target})
endforeach()
add_library(vandrel::report_console ALIAS engine_report_console)

install(TARGETS ${vandrel_libs} engine EXPORT vandrel_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The console reporting calls as one object file under a fixed name, so that a
# compiler line (pkg-config) can name it as the CMake package does.
install(FILES $<TARGET_OBJECTS:engine_report_console>
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/vandrel RENAME report_console.o)

# ---- shared libraries -------------------------------------------------------
# libvandrel.so holds every engine layer and the platform layer (whose file
# services the engine stands on); libvandrel_winlib.so the window library on
# top of it. Both are made of the static libraries' own objects, compiled as
# position-independent code for the purpose. The reporting calls stay
# undefined in libvandrel.so: the program that loads it supplies them.
set(vandrel_shared_targets)
if(VANDREL_SHARED)
  set_target_properties(${vandrel_libs} engine_report_console PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(objects)
  foreach(target ${vandrel_layers} platform)
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  add_library(vandrel_shared SHARED ${objects})
  get_target_property(platform_links platform INTERFACE_LINK_LIBRARIES)
  target_link_libraries(vandrel_shared PUBLIC ${platform_links} Threads::Threads)
  add_library(vandrel_winlib_shared SHARED $<TARGET_OBJECTS:winlib>)
  target_link_libraries(vandrel_winlib_shared PUBLIC vandrel_shared)
  foreach(target vandrel_shared vandrel_winlib_shared)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                   $<INSTALL_INTERFACE:${vandrel_incdir}>)
    string(REPLACE "_shared" "" name ${target})
    string(REPLACE "vandrel_" "" export_name ${target})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} EXPORT_NAME ${export_name}
                          VERSION ${vandrel_version} SOVERSION ${vandrel_version_MAJOR})
  endforeach()
  set(vandrel_shared_targets vandrel_shared vandrel_winlib_shared)
  install(TARGETS ${vandrel_shared_targets} EXPORT vandrel_targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# ---- the CMake package ------------------------------------------------------
install(EXPORT vandrel_targets NAMESPACE vandrel:: DESTINATION ${vandrel_cmakedir}
        FILE vandrel-targets.cmake)
string(REPLACE ";" ", " vandrel_layer_list "${vandrel_layers}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vandrel-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/vandrel-config.cmake INSTALL_DESTINATION ${vandrel_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/vandrel-config-version.cmake
  VERSION ${vandrel_version} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/vandrel-config.cmake
              ${PROJECT_BINARY_DIR}/package/vandrel-config-version.cmake
        DESTINATION ${vandrel_cmakedir})

# ---- pkg-config -------------------------------------------------------------
# The link line names the layers from the top down, then the platform layer
# and what it needs (the curses libraries found for this build, as -l flags).
# The archives are named by their paths: beside the shared libraries, -l
# would take libvandrel_winlib.so for libvandrel_winlib.a.
set(pc_engine_libs)
set(reversed ${vandrel_layers})
list(REVERSE reversed)
foreach(target ${reversed} platform)
  string(APPEND pc_engine_libs " \${libdir}/libvandrel_${target}.a")
endforeach()
foreach(lib ${CURSES_LIBRARIES})
  get_filename_component(name ${lib} NAME_WE)
  string(REGEX REPLACE "^lib" "" name ${name})
  string(APPEND pc_engine_libs " -l${name}")
endforeach()
string(APPEND pc_engine_libs " -pthread")
# The prefix as seen from the installed .pc file, so that the tree can move.
file(RELATIVE_PATH pc_up /P/${CMAKE_INSTALL_LIBDIR}/pkgconfig /P)
string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
foreach(pc vandrel vandrel-winlib vandrel-console)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# ---- the programs -----------------------------------------------------------
# Each with a manual page made from its section of the README (## name).
set(vandrel_programs recaster dbftool flagflip argsieve)
install(TARGETS ${vandrel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  set(man_pages)
  foreach(program ${vandrel_programs})
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/readme_man.py
              ${PROJECT_SOURCE_DIR}/README.md ${program} ${vandrel_version} ${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/readme_man.py
      COMMENT "Manual page ${program}.1 from the README" VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "Python 3 not found: the programs are installed without manual pages")
endif()
