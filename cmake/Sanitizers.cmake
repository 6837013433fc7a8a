# Instrumented builds, each in a build folder of its own:
#   -DJOYCON_FUZZ=ON (clang++ only): just the core library and the fuzz targets of tests/fuzz,
#     with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#   -DJOYCON_SANITIZE=address,undefined or =thread: everything, with those sanitizers (gcc or clang).
# Undefined behaviour aborts instead of printing and going on, so that a test or fuzz run fails.
# Both build at -O1 with line tables only: sanitized code at -O2 -g builds several times slower
# and finds nothing more.

option(JOYCON_FUZZ "Build only the fuzz targets (clang, libFuzzer, ASan and UBSan)" OFF)
set(JOYCON_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address, undefined, address,undefined or thread")

if(JOYCON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "JOYCON_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(JOYCON_SANITIZE)
    message(FATAL_ERROR "JOYCON_FUZZ already brings address,undefined; leave JOYCON_SANITIZE empty")
  endif()
  add_compile_options(-O1 -gline-tables-only)
  # Coverage instrumentation everywhere; libFuzzer's main only in the targets (tests/fuzz).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(JOYCON_SANITIZE)
  string(REPLACE "," ";" _joycon_sanitizers "${JOYCON_SANITIZE}")
  foreach(s IN LISTS _joycon_sanitizers)
    if(NOT s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "JOYCON_SANITIZE: unknown sanitizer '${s}' (address, undefined, thread)")
    endif()
  endforeach()
  if("thread" IN_LIST _joycon_sanitizers AND "address" IN_LIST _joycon_sanitizers)
    message(FATAL_ERROR "JOYCON_SANITIZE: thread cannot be combined with address")
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-O1 -gline-tables-only)
  else()
    add_compile_options(-O1 -g1)
  endif()
  add_compile_options(-fsanitize=${JOYCON_SANITIZE} -fno-omit-frame-pointer)
  if("undefined" IN_LIST _joycon_sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_link_options(-fsanitize=${JOYCON_SANITIZE})
endif()
