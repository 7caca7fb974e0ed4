# Tests of the network handler's plain half and the end-to-end plain session.
vesk_add_gtest(test_tamb_net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tambnet.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tambnet_e2e.cpp
  LIBS tamb_net pkg_ssu pkg_net vesk_frame vesk_catalogue vesk_executors)
target_include_directories(test_tamb_net PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
add_dependencies(test_tamb_net tamb)

# The controlling process of the "ssl" kind starts tamb in plain mode, asks
# for a free port, connects and runs a connection start.
add_test(NAME tamb_net_controller_session
  COMMAND net_test_controller --client "IP_TCP'127.0.0.1'0'" -- $<TARGET_FILE:tamb> -n notpip)
set_tests_properties(tamb_net_controller_session PROPERTIES TIMEOUT 60)
