# docs.cmake: the API reference (target `docs`, build/docs/html/index.html):
# Doxygen over the installed public headers (the list install.cmake works
# out), grouped by layer, with a page per file format made from the layout
# tables in the headers (docs/pages.py). It is built only when asked for and
# only where Doxygen and Python are installed; the test Library.Docs builds it
# there, so an undocumented public call fails the tests.
find_package(Doxygen QUIET)
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT DOXYGEN_FOUND OR NOT Python3_Interpreter_FOUND)
  message(STATUS "Doxygen or Python 3 not found: no target docs")
  return()
endif()

set(docs_out ${PROJECT_BINARY_DIR}/docs)
set(docs_pages ${docs_out}/pages)
set(docs_inputs ${PROJECT_SOURCE_DIR}/docs/mainpage.dox ${docs_pages})
foreach(header ${vandrel_public_headers})
  list(APPEND docs_inputs ${PROJECT_SOURCE_DIR}/${header})
endforeach()
string(REPLACE ";" " \\\n    " docs_inputs "${docs_inputs}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${docs_out}/Doxyfile @ONLY)

add_custom_target(docs
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${docs_pages} ${docs_out}/html
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/pages.py ${PROJECT_SOURCE_DIR} ${docs_pages}
  COMMAND ${DOXYGEN_EXECUTABLE} ${docs_out}/Doxyfile
  WORKING_DIRECTORY ${docs_out}
  COMMENT "API reference: ${docs_out}/html/index.html"
  VERBATIM)
add_test(NAME Library.Docs COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target docs)
