vesk_add_gtest(test_obstream SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_obstream.cpp LIBS vesk_frame)
vesk_add_gtest(test_objmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_objmodel.cpp LIBS vesk_frame)
