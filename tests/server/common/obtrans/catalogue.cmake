# Tests of the protocol object catalogue.
vesk_add_gtest(test_catalogue
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_catgolden.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_catlayouts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_catobjects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_catroundtrip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_catmemory.cpp
  LIBS vesk_catalogue vesk_executors vesk_frame)
target_include_directories(test_catalogue PRIVATE ${CMAKE_CURRENT_LIST_DIR})
