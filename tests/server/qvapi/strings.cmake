vesk_add_gtest(test_strings SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_strings.cpp LIBS vesk_frame)
