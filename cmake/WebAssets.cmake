# The page's files in web/ become a C++ asset table, the static library joycon_web_assets.
# Every regular file directly in web/ whose extension the server has a content type for is
# embedded; a file added to or removed from web/ re-runs configure, a changed file regenerates the
# table.

set(JOYCON_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(JOYCON_MIME_LIST ${CMAKE_SOURCE_DIR}/src/http/mime_types.inc)

# The extensions come from the server's own table, so that nothing is embedded that it would
# serve as application/octet-stream (a browser refuses a module script of that type).
file(STRINGS ${JOYCON_MIME_LIST} JOYCON_MIME_LINES REGEX "^JOYCON_MIME_TYPE\\(\"\\.[^\"]+\"")
set(JOYCON_WEB_EXTENSIONS)
foreach(line IN LISTS JOYCON_MIME_LINES)
  string(REGEX REPLACE "^JOYCON_MIME_TYPE\\(\"(\\.[^\"]+)\".*" "\\1" extension "${line}")
  list(APPEND JOYCON_WEB_EXTENSIONS ${extension})
endforeach()
if(NOT JOYCON_WEB_EXTENSIONS)
  message(FATAL_ERROR "no content types found in ${JOYCON_MIME_LIST}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JOYCON_MIME_LIST})

file(GLOB JOYCON_WEB_DIR_ENTRIES LIST_DIRECTORIES false CONFIGURE_DEPENDS ${JOYCON_WEB_DIR}/*)
list(SORT JOYCON_WEB_DIR_ENTRIES)
set(JOYCON_WEB_PRESENT)
set(JOYCON_WEB_PRESENT_PATHS)
foreach(path IN LISTS JOYCON_WEB_DIR_ENTRIES)
  get_filename_component(name ${path} NAME)
  # Hidden files and links (editor lock and swap files among them) are no page files. The
  # extension runs from the last dot, as in MimeTypeForPath.
  string(FIND "${name}" "." dot REVERSE)
  if(name MATCHES "^\\." OR dot LESS 0 OR IS_SYMLINK ${path})
    continue()
  endif()
  string(SUBSTRING "${name}" ${dot} -1 extension)
  if(NOT extension IN_LIST JOYCON_WEB_EXTENSIONS)
    continue()
  endif()
  # A request names a file by its exact bytes, and the name becomes a C++ string literal.
  if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
    message(WARNING "web/${name} is not embedded: a page file's name uses only letters, digits, '_', '.' and '-'")
    continue()
  endif()
  list(APPEND JOYCON_WEB_PRESENT ${name})
  list(APPEND JOYCON_WEB_PRESENT_PATHS ${path})
endforeach()
if(NOT "index.html" IN_LIST JOYCON_WEB_PRESENT)
  message(STATUS "web/index.html is missing: the page will answer 404 for /")
endif()
string(REPLACE ";" "," JOYCON_WEB_PRESENT_ARG "${JOYCON_WEB_PRESENT}")
# Rewritten only when the list of names changes, so that a file added or removed (whatever its
# time stamp) regenerates the table.
set(JOYCON_WEB_NAMES_FILE ${CMAKE_BINARY_DIR}/generated/web_asset_names.txt)
file(CONFIGURE OUTPUT ${JOYCON_WEB_NAMES_FILE} CONTENT "${JOYCON_WEB_PRESENT_ARG}\n")

set(JOYCON_WEB_TABLE ${CMAKE_BINARY_DIR}/generated/web_assets_table.cpp)
add_custom_command(
  OUTPUT ${JOYCON_WEB_TABLE}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${JOYCON_WEB_DIR} -DNAMES=${JOYCON_WEB_PRESENT_ARG}
          -DOUTPUT=${JOYCON_WEB_TABLE} -P ${CMAKE_CURRENT_LIST_DIR}/embed_web_assets.cmake
  DEPENDS ${JOYCON_WEB_PRESENT_PATHS} ${JOYCON_WEB_NAMES_FILE} ${CMAKE_CURRENT_LIST_DIR}/embed_web_assets.cmake
  COMMENT "Embedding web assets"
  VERBATIM)

add_library(joycon_web_assets STATIC ${JOYCON_WEB_TABLE})
target_include_directories(joycon_web_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
