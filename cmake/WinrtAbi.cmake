# The Windows Runtime ABI headers the WinRT Bluetooth backend is written against, made by widl at
# build time: the three base headers from wine's IDL (mingw-w64's own windows.foundation.h does not
# compile as C++) and the Bluetooth interfaces from the IDL in the backend's folder. Targets that
# link joycon_winrt_abi see these headers ahead of mingw-w64's.
find_program(JOYCON_WIDL NAMES widl-stable widl REQUIRED
  DOC "widl 8 or later with --winrt (Debian: wine64-tools); mingw-w64's widl 7 cannot read wine 8's IDL")
set(JOYCON_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "wine's IDL files (Debian: libwine-dev)")
set(JOYCON_WINRT_IDL ${CMAKE_SOURCE_DIR}/src/transport/platform/winrt/joycon_bluetooth.idl)
set(JOYCON_WINRT_ABI_DIR ${CMAKE_BINARY_DIR}/winrt-abi)

set(joycon_abi_headers)
foreach(idl IN ITEMS ${JOYCON_WINE_IDL_DIR}/windows.foundation.collections.idl
                     ${JOYCON_WINE_IDL_DIR}/windows.foundation.idl
                     ${JOYCON_WINE_IDL_DIR}/windows.storage.streams.idl
                     ${JOYCON_WINRT_IDL})
  get_filename_component(base ${idl} NAME_WE)
  if(base STREQUAL "windows")  # windows.foundation.idl and friends: NAME_WE stops at the first dot
    get_filename_component(base ${idl} NAME)
    string(REGEX REPLACE "\\.idl$" "" base ${base})
  endif()
  set(header ${JOYCON_WINRT_ABI_DIR}/${base}.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${JOYCON_WINRT_ABI_DIR}
    COMMAND ${JOYCON_WIDL} --winrt -I ${JOYCON_WINE_IDL_DIR} -h -o ${header} ${idl}
    DEPENDS ${idl}
    COMMENT "widl: ${base}.h" VERBATIM)
  list(APPEND joycon_abi_headers ${header})
endforeach()
add_custom_target(joycon_winrt_abi_headers DEPENDS ${joycon_abi_headers})

add_library(joycon_winrt_abi INTERFACE)
add_dependencies(joycon_winrt_abi joycon_winrt_abi_headers)
target_include_directories(joycon_winrt_abi BEFORE INTERFACE ${JOYCON_WINRT_ABI_DIR})
target_link_libraries(joycon_winrt_abi INTERFACE runtimeobject ole32)
