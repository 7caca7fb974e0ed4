# Test peers of the network and set-up packages: the plain-session client
# (also playing the internet super-server) and the controlling process of
# the "ssl" start-up kind.
add_executable(net_test_client ${CMAKE_CURRENT_LIST_DIR}/netclient.cpp)
add_executable(net_test_controller ${CMAKE_CURRENT_LIST_DIR}/netcontroller.cpp)
