# The administration client in a script over the secure session (library for
# the end-to-end tests, executable admin_test_client for the demo).
add_library(vesk_admin_client STATIC ${CMAKE_CURRENT_LIST_DIR}/adminsession.cpp)
target_include_directories(vesk_admin_client PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vesk_admin_client PUBLIC tpip_test_client vesk_catalogue vesk_executors vesk_frame)
add_executable(admin_test_client ${CMAKE_CURRENT_LIST_DIR}/adminclient.cpp)
target_link_libraries(admin_test_client PRIVATE vesk_admin_client vesk_auditwriter vesk_catalogue vesk_executors crypt)
