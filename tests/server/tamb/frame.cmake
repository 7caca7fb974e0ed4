vesk_add_gtest(test_tamb_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_loop.cpp LIBS tamb_core tamb_net vesk_frame)
# Runs the built server; it must be built first.
vesk_add_gtest(test_tamb_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_entry.cpp)
add_dependencies(test_tamb_entry tamb)
