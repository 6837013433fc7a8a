# The program's life cycle (options, start-up lines, port file, port follow, stopping), run
# against the real binary. The parent-process tests wait out the 10 s grace: labelled slow.
add_executable(integration_lifecycle
  ${CMAKE_CURRENT_LIST_DIR}/lifecycle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lifecycle_ports_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lifecycle_config_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lifecycle_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lifecycle_harness.cpp)
target_link_libraries(integration_lifecycle PRIVATE GTest::gtest GTest::gtest_main Threads::Threads nlohmann_json::nlohmann_json)
target_compile_definitions(integration_lifecycle PRIVATE
  JOYCON_MAPPER_BINARY="$<TARGET_FILE:joycon2-mapper>")
add_dependencies(integration_lifecycle joycon2-mapper)

add_test(NAME integration_lifecycle COMMAND integration_lifecycle --gtest_filter=-*Slow*)
set_tests_properties(integration_lifecycle PROPERTIES LABELS integration TIMEOUT 120)
add_test(NAME integration_lifecycle_slow COMMAND integration_lifecycle --gtest_filter=*Slow*)
set_tests_properties(integration_lifecycle_slow PROPERTIES LABELS "integration;slow" TIMEOUT 120)
