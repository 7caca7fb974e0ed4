# Test peers of the network and set-up packages: the plain-session client
# (also playing the internet super-server) and the controlling process of
# the "ssl" start-up kind.
add_executable(net_test_client ${CMAKE_CURRENT_LIST_DIR}/netclient.cpp)
# The secure mode of the client speaks the transport through the test client
# library, whose cryptography is OpenSSL's and zlib's.
target_link_libraries(net_test_client PRIVATE tpip_test_client)
add_executable(net_test_controller ${CMAKE_CURRENT_LIST_DIR}/netcontroller.cpp)
