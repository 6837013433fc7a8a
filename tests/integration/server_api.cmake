# The web service of the real program over raw HTTP (Python 3, standard library only).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(JOYCON_SERVER_API_TEST ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/server_api_test.py
      $<TARGET_FILE:joycon2-mapper> ${CMAKE_SOURCE_DIR}/web)
  add_test(NAME integration_server_api COMMAND ${JOYCON_SERVER_API_TEST})
  set_tests_properties(integration_server_api PROPERTIES LABELS integration TIMEOUT 300)
  # Waits out the 10 s idle limit.
  add_test(NAME integration_server_api_slow COMMAND ${JOYCON_SERVER_API_TEST} SlowIdleLimit)
  set_tests_properties(integration_server_api_slow PROPERTIES LABELS "integration;slow" TIMEOUT 120
                       ENVIRONMENT JOYCON_SLOW_TESTS=1)
endif()
