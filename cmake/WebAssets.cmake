# The page's files in web/ become a C++ asset table, the static library joycon_web_assets.
# A changed file regenerates the table; a file added to or removed from web/ re-runs configure.

set(JOYCON_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(JOYCON_WEB_ASSET_NAMES app.js i18n.js index.html packet_lab.js style.css)

file(GLOB JOYCON_WEB_DIR_ENTRIES CONFIGURE_DEPENDS ${JOYCON_WEB_DIR}/*)
set(JOYCON_WEB_PRESENT)
set(JOYCON_WEB_PRESENT_PATHS)
foreach(name IN LISTS JOYCON_WEB_ASSET_NAMES)
  if(EXISTS ${JOYCON_WEB_DIR}/${name})
    list(APPEND JOYCON_WEB_PRESENT ${name})
    list(APPEND JOYCON_WEB_PRESENT_PATHS ${JOYCON_WEB_DIR}/${name})
  else()
    message(STATUS "web/${name} is missing: the page will answer 404 for it")
  endif()
endforeach()
string(REPLACE ";" "," JOYCON_WEB_PRESENT_ARG "${JOYCON_WEB_PRESENT}")

set(JOYCON_WEB_TABLE ${CMAKE_BINARY_DIR}/generated/web_assets_table.cpp)
add_custom_command(
  OUTPUT ${JOYCON_WEB_TABLE}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${JOYCON_WEB_DIR} -DNAMES=${JOYCON_WEB_PRESENT_ARG}
          -DOUTPUT=${JOYCON_WEB_TABLE} -P ${CMAKE_CURRENT_LIST_DIR}/embed_web_assets.cmake
  DEPENDS ${JOYCON_WEB_PRESENT_PATHS} ${CMAKE_CURRENT_LIST_DIR}/embed_web_assets.cmake
  COMMENT "Embedding web assets"
  VERBATIM)

add_library(joycon_web_assets STATIC ${JOYCON_WEB_TABLE})
target_include_directories(joycon_web_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
