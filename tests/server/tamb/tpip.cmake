# Tests of the secure half of the session (key-exchange method, KekConstant,
# secure session stream).
vesk_add_gtest(test_tamb_tpip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tpip_exchange.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tpip_session.cpp
  LIBS tamb_tpip pkg_tpip tpip_test_client)
target_include_directories(test_tamb_tpip PRIVATE ${PROJECT_SOURCE_DIR}/tests/server/pkg_tpip)

# End to end: tamb on a loopback TCP socket (-S inet) against the test client.
vesk_add_gtest(test_tamb_tpip_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tpip_e2e.cpp
  LIBS tpip_test_client vesk_catalogue vesk_executors vesk_frame)
add_dependencies(test_tamb_tpip_e2e tamb)
