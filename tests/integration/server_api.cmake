# The web service of the real program over raw HTTP (Python 3, standard library only), one test per
# route area; they share server_api_support.py.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  foreach(area http routes controllers)
    add_test(NAME integration_server_api_${area}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/server_api_${area}_test.py
                     $<TARGET_FILE:joycon2-mapper> ${CMAKE_SOURCE_DIR}/web)
    set_tests_properties(integration_server_api_${area} PROPERTIES LABELS integration TIMEOUT 300)
  endforeach()
  # Waits out the 10 s idle limit.
  add_test(NAME integration_server_api_slow
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/server_api_http_test.py
                   $<TARGET_FILE:joycon2-mapper> ${CMAKE_SOURCE_DIR}/web SlowIdleLimit)
  set_tests_properties(integration_server_api_slow PROPERTIES LABELS "integration;slow" TIMEOUT 120
                       ENVIRONMENT JOYCON_SLOW_TESTS=1)
endif()
